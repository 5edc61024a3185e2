// gi_vrbfs_cmd.h - vrbfs: the variable-radius blend between two
// intersecting faces made as a two-rail sweep of cubic sections, its rails
// prepared on the faces and, by the VRB mode word, the faces split along
// them.
#pragma once

// 1 until the first vrbfs of the run has asked the VRB mode questions.
extern int GI_VrbfsAskMode;

// Handler: 1 when the sweep ran, 0 otherwise ("*Cancel*").
int vrbfs();
