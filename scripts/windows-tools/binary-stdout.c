/* Linked into the Windows build of lhasa: its "p" command writes a member's
 * bytes to standard output, which the C runtime opens in text mode on
 * Windows (every LF became CR LF). Binary mode gives the member's bytes as
 * they are, as on Unix. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

__attribute__((constructor)) static void binary_stdout(void) {
  _setmode(_fileno(stdout), _O_BINARY);
}
