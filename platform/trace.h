#pragma once
// Debugger output. Trace lines go to standard error by default; the
// environment variable VORLAN_TRACE_FILE names a file to append them to
// instead, and VORLAN_TRACE=off silences them.

// Writes one piece of trace text (UTF-8) as it stands; the caller supplies
// any line feed.
void WriteTrace(const char* text);

// For command-line tools, whose users are not the developer: unless
// VORLAN_TRACE or VORLAN_TRACE_FILE asks for trace lines, sets
// VORLAN_TRACE=off, so that this process, the libraries it loads and the
// programs it starts keep them to themselves. Call it before the first trace.
void QuietTraceUnlessAsked();

// Stops in the debugger: raises SIGTRAP, which ends the process when no
// debugger is attached.
void BreakIntoDebugger();
