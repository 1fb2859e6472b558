// What of an upload list entry or a work path may stand in a batch command.
#pragma once

#include <string>
#include <string_view>

namespace testor {

// The first character that would change what a batch command does: a LF
// splits the command, a 1Ah ends the batch where it stands, < > | redirect
// or pipe, & chains commands, ^ and " change how the command processor
// reads the rest. 0 when there is none.
char refused_char(std::string_view text);

// `text` as the batch must hold it: every % doubled, since the command
// processor reads %% back as one %. Returns `text` itself when it holds no
// %, otherwise `scratch` filled with the doubled form.
const std::string& batch_text(const std::string& text, std::string& scratch);

std::string refused_entry_message(long line_number, char bad);
std::string refused_work_path_message(char bad);

}  // namespace testor
