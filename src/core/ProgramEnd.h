#pragma once
// The end of the program that was asked for: a signal (SIGTERM, SIGINT,
// SIGHUP) or the end of the desktop session. From then on every wait for the
// module gives up at its next pass, no new exchange starts, long sequences
// (connect, backup, restore, name loads) stop as for a module that went away,
// and no message box is shown: the program goes the shortest way to its
// normal shutdown.

/// Asks for the end, for the rest of the process (or until ClearProgramEnd).
/// Safe in a signal handler.
void RequestProgramEnd();
/// Whether the end was asked for. Any thread.
bool ProgramEnding();
/// Forgets an end that was asked for (the end of a run that a test made).
void ClearProgramEnd();
