// gi_conic.h - ellipse (a full ellipse or an elliptic arc from picked
// points) and conic (an arc from its three control points and a shoulder
// point or rho value).
#pragma once

// Handlers: 1 done, 0 cancelled or failed.
int ellipse();
int conic();
