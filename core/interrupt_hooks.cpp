// interrupt_hooks.cpp - Escape as the stop answer of the libraries' polls.
#include "core/interrupt_hooks.h"

#include "core/interrupt.h"
#include "gk/error.h"
#include "kv/eval/numeric/kv_tick.h"

namespace {

// While a pick waits for input the Escape that stops the work is also the
// pick's own cancel: it stays queued, or a second Escape would be needed.
int StopAsked()
{
    return InputLoopDepth > 0 ? EscapeWaiting() : EscapePressed();
}

}  // namespace

int KernelTickHook(int, int)
{
    return StopAsked();
}

int GkCancelQuery()
{
    return StopAsked() ? GK_CANCEL : GK_SUCCESS;
}

int InstallInterruptHooks()
{
    kv_set_tick_callback(KernelTickHook);
    GK_SetCancelFunction(GkCancelQuery);
    return 1;
}

void RemoveInterruptHooks()
{
    kv_set_tick_callback(nullptr);
    GK_SetCancelFunction(nullptr);
}
