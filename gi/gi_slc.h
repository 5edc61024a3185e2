// gi_slc.h - writeslc: a closed shell or closed face sliced by planes
// along the construction plane normal, the closed section contours written
// as an SLC slice file.
#pragma once

// 1 when the file was written (also an empty file for a shell cut
// nowhere); 0 cancelled or failed ("*Cancel*"): a file whose writing or
// closing failed is removed, one stopped by an interrupt is finished.
int writeslc();
