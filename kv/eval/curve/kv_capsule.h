// kv_capsule.h: the capsule that bounds an arc of a curve: every point of
// the arc lies within radius of the axis segment start + l axis_dir,
// 0 <= l <= axis_len.
#pragma once

struct KV_CAPSULE {
    double start[3];     // axis start (2 or 3 coordinates used)
    double axis_dir[3];  // unit axis direction
    double axis_len;
    double radius;
    double bend;  // 0 straight; largest squared sine of a leg to the axis; 3.0 not monotone
};
