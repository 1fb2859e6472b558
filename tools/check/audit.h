// filearea-check --audit [--report] [--workers N] CONFIG: every upload the
// area's directory list names tested again, as a night tests its new ones,
// by N workers at once; the verdicts applied as a night's are, or (with
// --report) only reported.
//
// Each worker has a work folder of its own under the configured one
// (WORK\audit-1, WORK\audit-2...) and a folder of its own in the run folder
// (run/audit/1...). The uploads go to the workers in shares of a few at a
// time, in the list's order: for each share the worker's folder gets a
// testfils.lst of it, TESTOR makes its batch there (so the same rules for
// an entry hold as in a night: the check's own files left out, unsafe or
// unreachable entries left out and named), and runbat runs that batch
// there, with the adapters' verdict lines in the worker's verdicts.lst.
// Shares rather than one batch per worker keep the workers busy to the end
// (an upload that takes long holds one share, not a worker's whole part)
// and let an upload count as finished as soon as its share is: the journal
// and the progress go by shares.
//
// The report, run/audit-YYYYMMDD-HHMMSS.lst, has one status line per upload
// the list names, in the list's order (records::Audited): its number among
// them, its line, its DOS path, the verdict and the reason. The journal,
// run/audit.journal, replaced whole after each share, names the report and
// holds the verdicts of the shares finished ahead of the report's end; a
// stopped audit (a signal, a kill, a power cut) leaves both, and the next
// --audit checks the report against the list, keeps what still matches,
// and resumes after it. An audit run to its end removes its journal.
//
// Memory: the list is streamed, never held; what is held besides each
// worker's share is the verdicts finished ahead of the report's end, which
// are at most a window of a few shares per worker (the shares handed out
// wait for the report to catch up), so it does not grow with the area.
//
// Everything that touches a file runs on the main thread; a worker's thread
// only starts its two programs and waits for them.
#pragma once

namespace check {

int audit_main(int argc, char** argv);

}  // namespace check
