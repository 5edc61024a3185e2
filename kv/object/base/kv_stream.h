// kv_stream.h: the kernel's object stream and dumps.
//
// A stream is a sequence of objects, each its class name with a NUL and the
// class body written by the class's write slot.  Items move through three
// installed callbacks; the default file callbacks store every 4- and 8-byte
// item big-endian, memory buffers keep native order.  Dumps go through the
// print callback one text at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kv/object/kv_types.h"

// (buffer, item size, item count, stream) -> number of whole items moved.
typedef size_t (*KV_ITEMS_FN)(void* buffer, size_t size, size_t count, void* stream);
// (text) -> the callback's result.
typedef int (*KV_PRINT_LINE_FN)(const char* text);

extern KV_ITEMS_FN kv_read_items;
extern KV_ITEMS_FN kv_write_items;
extern KV_PRINT_LINE_FN kv_print_line;

// Install a callback and return the previous one; null only asks.
KV_ITEMS_FN kv_set_read_fn(KV_ITEMS_FN fn);
KV_ITEMS_FN kv_set_write_fn(KV_ITEMS_FN fn);
KV_PRINT_LINE_FN kv_set_print_fn(KV_PRINT_LINE_FN fn);

// The defaults, on C run-time FILE streams.
size_t kv_file_read_items(void* buffer, size_t size, size_t count, void* stream);
size_t kv_file_write_items(void* buffer, size_t size, size_t count, void* stream);
// Writes the text to standard output.  The application installs its own
// routine (the console) right after start-up.
int kv_default_print(const char* text);

// 0 or the write slot's result; -1 for a null object or stream, an
// unregistered or abstract class (KV_OB, KV_GOB, KV_POB, KV_POB1, KV_POB2), a
// name of 99 characters or more, or a short write.
int kv_write(KV_OB* ob, void* stream);
// The next object of the stream, or null (end, damage, unknown or abstract
// class, nesting deeper than KV_MAX_STREAM_DEPTH).
KV_OB* kv_read(void* stream);

// For class readers that read member objects: the next object, kept only
// when its class is `ancestor` or derives from it (a wrong member is
// deleted and null returned, as for any failed read).
KV_OB* kv_read_as(void* stream, int ancestor);

// Prints "CLASS: name  (address)" and, for level > 0, the class's dump.
int kv_print(KV_OB* ob, int level);

KV_MEMBUF* kv_write_to_buf(KV_OB* ob);
KV_OB* kv_read_from_buf(KV_MEMBUF* buf);
void kv_buf_free(KV_MEMBUF** buf);
// n raised to the next multiple of 1024 (0 stays 0); 0 on overflow.
size_t kv_buf_round(size_t n);

// Item helpers for the class bodies: 0 on success, -1 on a short transfer.
int kv_write_i32(void* stream, int32_t value);
int kv_write_f64(void* stream, const double* values, size_t count);
int kv_read_i32(void* stream, int32_t* value);
int kv_read_f64(void* stream, double* values, size_t count);

// Formats into a local buffer and sends the text to the print callback;
// the callback's result, or 0 without one.
int kv_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
