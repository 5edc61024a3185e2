// dwg_header.h - the header pass: version check, section addresses, the ten
// table descriptors and every header field of a drawing.
#pragma once

// 0 with the header bit set, or a failure: -1 for a null context, -110 for
// an unknown id, the pending code when an error is pending, -102 when the
// stream cannot be positioned at the start, -105 for a version other than
// "AC1006" and "AC1009" (nothing after the version text read), -104 when
// the file ends inside the header.  On a failure the header bit stays clear
// and the fields keep what they held.
int DwgReadHeader(struct DwgContext* context, int id);
