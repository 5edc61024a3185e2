// kv_err_hook.h: the kernel's error hook, one replaceable function through
// which internal failures are reported with a code naming the reporting
// routine.  The default stores that code in the caller's status word.
#pragma once

// (code, detail, class, severity, status word) -> the stored status.
typedef int (*KV_ERROR_HOOK)(int code, int detail, int cls, int severity, int* status);

// Kernel-wide; initialised to kv_sys_error.
extern KV_ERROR_HOOK kv_error_hook;

// Stores code in *status (1 when code is 0) and returns it; detail, class
// and severity are for a replacement hook.
int kv_sys_error(int code, int detail, int cls, int severity, int* status);
