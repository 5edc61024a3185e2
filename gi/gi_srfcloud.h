// gi_srfcloud.h - srfcloud: one surface fitted by least squares through the
// point objects the user selects.
#pragma once

// Handler: 1 done, 0 cancelled or failed.
int srfcloud();
