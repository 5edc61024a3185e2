// kv_stream.cpp: the object stream frame, the file and memory callbacks and
// the dump entry.  Class bodies are read and written by the class slots.
#include "kv/object/base/kv_stream.h"

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kv/object/base/kv_alloc.h"
#include "kv/object/base/kv_ob.h"

// Frames each object as its class name with a closing NUL, followed by a body that the class slots
// read or write. The bytes pass through replaceable item callbacks, and small helpers turn their
// item counts into 0 or -1. Memory buffers use the same path by swapping callbacks for the length
// of a call: writing first counts and then copies, reading copies out. The callbacks and the
// buffer state are shared by all callers, so these calls must not overlap on different threads.
KV_ITEMS_FN kv_read_items = nullptr;
KV_ITEMS_FN kv_write_items = nullptr;
KV_PRINT_LINE_FN kv_print_line = nullptr;

namespace {

constexpr size_t kMaxName = 98;  // characters before the NUL
constexpr size_t kBlock = 1024;

// Nesting of kv_read calls: member objects are read recursively, and a
// stream of nested containers must not exhaust the stack.
int read_depth = 0;

// The memory-buffer state (one set: buffer operations do not nest).
bool buf_busy = false;
// Allocated here while writing, but borrowed from the caller's KV_MEMBUF while reading, so the
// reading path must not free it.
unsigned char* buf_block = nullptr;
size_t buf_cursor = 0;  // bytes used (writing) or consumed (reading)
size_t buf_room = 0;    // block size (writing) or bytes present (reading)
size_t buf_count = 0;   // counting pass
int dummy_stream;       // the non-null stream handed to kv_write/kv_read

}  // namespace

// Returns the previous callback so that a caller can restore it. Null changes nothing, which makes
// it a plain query.
KV_ITEMS_FN kv_set_read_fn(KV_ITEMS_FN fn)
{
    KV_ITEMS_FN old = kv_read_items;
    if (fn) kv_read_items = fn;
    return old;
}

KV_ITEMS_FN kv_set_write_fn(KV_ITEMS_FN fn)
{
    KV_ITEMS_FN old = kv_write_items;
    if (fn) kv_write_items = fn;
    return old;
}

KV_PRINT_LINE_FN kv_set_print_fn(KV_PRINT_LINE_FN fn)
{
    KV_PRINT_LINE_FN old = kv_print_line;
    if (fn) kv_print_line = fn;
    return old;
}

// ---------------------------------------------------------------------------
// Default callbacks: items of 4 and 8 bytes are big-endian in the file.

namespace {

// Reverses the bytes on a little-endian machine and does nothing on a big-endian one, so the same
// call serves both directions: 01 02 03 04 becomes 04 03 02 01. The size must be at least 1, or
// size - 1 would wrap.
void to_file_order(unsigned char* bytes, size_t size)
{
    if constexpr (std::endian::native == std::endian::little) {
        for (size_t i = 0, j = size - 1; i < j; ++i, --j) {
            unsigned char t = bytes[i];
            bytes[i] = bytes[j];
            bytes[j] = t;
        }
    }
}

}  // namespace

size_t kv_file_read_items(void* buffer, size_t size, size_t count, void* stream)
{
    if (!buffer || !stream || size == 0 || count == 0) return 0;
    FILE* f = static_cast<FILE*>(stream);
    // Other sizes go through unchanged, such as the single characters of a class name.
    if (size != 4 && size != 8) return std::fread(buffer, size, count, f);
    unsigned char* out = static_cast<unsigned char*>(buffer);
    for (size_t i = 0; i < count; ++i, out += size) {
        unsigned char bytes[8];
        // A partly read item is not copied out, so the returned count covers whole items alone.
        if (std::fread(bytes, 1, size, f) != size) return i;
        to_file_order(bytes, size);
        std::memcpy(out, bytes, size);
    }
    return count;
}

size_t kv_file_write_items(void* buffer, size_t size, size_t count, void* stream)
{
    if (!buffer || !stream || size == 0 || count == 0) return 0;
    FILE* f = static_cast<FILE*>(stream);
    if (size != 4 && size != 8) return std::fwrite(buffer, size, count, f);
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    for (size_t i = 0; i < count; ++i, in += size) {
        unsigned char bytes[8];
        // The swap works on a copy, so the caller's data stays as it was. kv_write_f64 depends on
        // this when it casts away const.
        std::memcpy(bytes, in, size);
        to_file_order(bytes, size);
        if (std::fwrite(bytes, 1, size, f) != size) return i;
    }
    return count;
}

int kv_default_print(const char* text)
{
    if (!text) return 0;
    std::fputs(text, stdout);
    return static_cast<int>(std::strlen(text));
}

int kv_printf(const char* format, ...)
{
    if (!kv_print_line) return 0;
    char text[1024];
    va_list args;
    va_start(args, format);
    // Output past 1023 characters is cut off, so long text has to be printed in pieces.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return kv_print_line(text);
}

// The abstract classes have no body of their own: a stream naming one holds
// no kernel object, and none is written.
namespace {

bool abstract_class(int type)
{
    switch (type) {
    case KV_OB_ID:
    case KV_GOB_ID:
    case KV_POB_ID:
    case KV_POB1_ID:
    case KV_POB2_ID: return true;
    default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Item helpers.

int kv_write_i32(void* stream, int32_t value)
{
    return kv_write_items && kv_write_items(&value, 4, 1, stream) == 1 ? 0 : -1;
}

int kv_write_f64(void* stream, const double* values, size_t count)
{
    if (count == 0) return 0;
    if (!values || !kv_write_items) return -1;
    return kv_write_items(const_cast<double*>(values), 8, count, stream) == count ? 0 : -1;
}

int kv_read_i32(void* stream, int32_t* value)
{
    int32_t v = 0;
    // Read into a local first, so *value is unchanged on failure.
    if (!kv_read_items || kv_read_items(&v, 4, 1, stream) != 1) return -1;
    *value = v;
    return 0;
}

int kv_read_f64(void* stream, double* values, size_t count)
{
    if (count == 0) return 0;
    if (!values || !kv_read_items) return -1;
    return kv_read_items(values, 8, count, stream) == count ? 0 : -1;
}

// ---------------------------------------------------------------------------
// The frame.

int kv_write(KV_OB* ob, void* stream)
{
    if (!ob || !stream || !kv_write_items) return -1;
    KV_CLASS* c = kv_get_class(ob->rec);
    // These tests come before the first byte, so a refused object leaves the stream as it was.
    if (!c || ob->rec == 0 || !c->name || !c->write || abstract_class(ob->rec)) return -1;
    size_t len = std::strlen(c->name);
    if (len > kMaxName) return -1;
    // The length includes the NUL, which is where kv_read stops collecting the name.
    if (kv_write_items(const_cast<char*>(c->name), 1, len + 1, stream) != len + 1) return -1;
    return c->write(ob, stream);
}

KV_OB* kv_read(void* stream)
{
    if (!stream || !kv_read_items) return nullptr;
    char name[kMaxName + 1];
    size_t len = 0;
    for (;;) {
        char ch;
        if (kv_read_items(&ch, 1, 1, stream) != 1) return nullptr;
        if (ch == '\0') break;
        if (len == kMaxName) return nullptr;  // no NUL within 99 bytes
        name[len++] = ch;
    }
    name[len] = '\0';
    int type = kv_name_to_type(name);
    KV_CLASS* c = kv_get_class(type);
    if (type == 0 || !c || abstract_class(type)) return nullptr;
    // Tested before kv_new, so nesting that is too deep allocates nothing more.
    if (read_depth >= KV_MAX_STREAM_DEPTH) return nullptr;
    KV_OB* ob = kv_new(type);
    if (!ob) return nullptr;
    // Raised just around the class slot, which may call kv_read again for its members, and lowered
    // whether or not the slot succeeded.
    ++read_depth;
    int status = c->read ? c->read(stream, ob) : -1;
    --read_depth;
    if (status != 0) {
        // Deletes whatever the slot had built, so the read slots can return -1 with the object
        // half filled.
        kv_delete(&ob);
        return nullptr;
    }
    return ob;
}

KV_OB* kv_read_as(void* stream, int ancestor)
{
    KV_OB* ob = kv_read(stream);
    // The stream has already moved past the rejected object, so the caller cannot read it again as
    // another type.
    if (ob && !kv_is_a(ob->rec, ancestor)) kv_delete(&ob);
    return ob;
}

int kv_print(KV_OB* ob, int level)
{
    if (!ob || ob->rec == 0) return -1;
    KV_CLASS* c = kv_get_class(ob->rec);
    if (!c) return -1;
    kv_printf("CLASS: %s  (%p)\n", c->name ? c->name : "?", static_cast<void*>(ob));
    if (level == 0) return 0;
    return c->print ? c->print(ob, level) : 0;
}

// ---------------------------------------------------------------------------
// Memory buffers.

size_t kv_buf_round(size_t n)
{
    // Rounds up to whole blocks: 1 and 1024 give 1024, 1025 gives 2048. A size too large to round
    // gives 0, which copy_items_in takes as failure.
    if (n == 0) return 0;
    if (n > SIZE_MAX - (kBlock - 1)) return 0;
    return (n + kBlock - 1) / kBlock * kBlock;
}

namespace {

// Adds up sizes without touching the data. Returning count makes the writers carry on as if the
// items had been stored; 0 reports a total that would overflow.
size_t count_items(void*, size_t size, size_t count, void*)
{
    if (size != 0 && count > SIZE_MAX / size) return 0;
    size_t bytes = size * count;
    if (bytes > SIZE_MAX - buf_count) return 0;
    buf_count += bytes;
    return count;
}

size_t copy_items_in(void* buffer, size_t size, size_t count, void*)
{
    if (!buffer || size == 0 || count == 0 || count > SIZE_MAX / size) return 0;
    size_t bytes = size * count;
    // The cursor never passes buf_room, so this subtraction cannot wrap, whereas adding bytes to
    // the cursor could.
    if (bytes > buf_room - buf_cursor) {
        // Grow to the next multiple of 1024 that holds everything.
        if (bytes > SIZE_MAX - buf_cursor) return 0;
        // With 1000 bytes used and 100 to add, the 1024-byte block is replaced by one of 2048.
        size_t room = kv_buf_round(buf_cursor + bytes);
        if (room == 0) return 0;
        unsigned char* block = static_cast<unsigned char*>(kv_alloc(room));
        if (!block) return 0;
        if (buf_cursor) std::memcpy(block, buf_block, buf_cursor);
        // Freed with the old size, so buf_room must not be updated before this.
        kv_free(&buf_block, buf_room);
        buf_block = block;
        buf_room = room;
    }
    std::memcpy(buf_block + buf_cursor, buffer, bytes);
    buf_cursor += bytes;
    return count;
}

size_t copy_items_out(void* buffer, size_t size, size_t count, void*)
{
    if (!buffer || size == 0 || count == 0 || count > SIZE_MAX / size) return 0;
    size_t bytes = size * count;
    // A request that runs past the end copies nothing and leaves the cursor where it was.
    if (bytes > buf_room - buf_cursor) return 0;
    std::memcpy(buffer, buf_block + buf_cursor, bytes);
    buf_cursor += bytes;
    return count;
}

void clear_buf_state()
{
    buf_block = nullptr;
    buf_cursor = buf_room = buf_count = 0;
}

}  // namespace

// Runs kv_write twice, first to learn the size and then to fill one block of that size. Returns
// null if either pass or an allocation fails, or while another buffer call is active.
KV_MEMBUF* kv_write_to_buf(KV_OB* ob)
{
    if (!ob || buf_busy) return nullptr;
    buf_busy = true;
    clear_buf_state();
    KV_ITEMS_FN saved = kv_write_items;

    kv_write_items = count_items;
    int status = kv_write(ob, &dummy_stream);
    size_t count = buf_count;
    KV_MEMBUF* result = nullptr;
    // The total has to fit the int32_t nbytes field.
    if (status == 0 && count > 0 && count <= INT32_MAX) {
        buf_room = kv_buf_round(count);
        buf_block = static_cast<unsigned char*>(kv_alloc(buf_room));
        if (buf_block) {
            buf_cursor = 0;
            // If the second pass writes more than was counted, this callback enlarges the block,
            // so the size is tested again afterwards.
            kv_write_items = copy_items_in;
            status = kv_write(ob, &dummy_stream);
            if (status == 0 && buf_cursor <= INT32_MAX)
                result = static_cast<KV_MEMBUF*>(kv_alloc(sizeof(KV_MEMBUF)));
            if (result) {
                result->nbytes = static_cast<int32_t>(buf_cursor);
                // Ownership passes to the result. The clear_buf_state call below forgets the
                // pointer without freeing it.
                result->data = buf_block;
            } else {
                kv_free(&buf_block, buf_room);
            }
        }
    }
    // Failed writes come through here too, so the caller's callback is put back and the busy flag
    // cleared either way.
    kv_write_items = saved;
    clear_buf_state();
    buf_busy = false;
    return result;
}

KV_OB* kv_read_from_buf(KV_MEMBUF* buf)
{
    if (!buf || buf->nbytes <= 0 || !buf->data || buf_busy) return nullptr;
    buf_busy = true;
    KV_ITEMS_FN saved = kv_read_items;
    buf_block = buf->data;
    buf_cursor = 0;
    // The exact byte count is used, not the rounded block size, so a read cannot run into the
    // unused tail.
    buf_room = static_cast<size_t>(buf->nbytes);
    kv_read_items = copy_items_out;
    KV_OB* ob = kv_read(&dummy_stream);
    kv_read_items = saved;
    clear_buf_state();
    buf_busy = false;
    return ob;
}

void kv_buf_free(KV_MEMBUF** buf)
{
    if (!buf || !*buf) return;
    // The block was allocated in rounded size, so 1100 data bytes are freed as 2048. Changing
    // nbytes after the write would make this size wrong.
    kv_free(&(*buf)->data,
            kv_buf_round(static_cast<size_t>((*buf)->nbytes > 0 ? (*buf)->nbytes : 0)));
    kv_free(buf, sizeof(KV_MEMBUF));
}
