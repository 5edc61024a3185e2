// interrupt_hooks.h - the kernel's progress hook and GK's cancel query,
// installed at start-up: both answer "stop" while Escape waits in the
// queue (EscapePressed), so triangulation, booleans, sparse solves and long
// reads can be interrupted.  While an input loop runs the Escape is left in
// the queue for the pick (EscapeWaiting).  The libraries only hold the
// function pointers.
#pragma once

// Start-up step: installs both; 1.
int InstallInterruptHooks();
// Shutdown step: removes both.
void RemoveInterruptHooks();
// The installed functions.
int KernelTickHook(int done, int total);
int GkCancelQuery();
