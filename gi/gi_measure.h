// gi_measure.h - points along a curve by arc length (measure: every given
// length, divide: a number of equal parts) and the cubic through typed or
// picked points with optional end directions (cintrp).
#pragma once

// Handlers: 1 done, 0 cancelled or failed.
int measure();
int divide();
int cintrp();

// mode 1 measure, 0 divide (the curve prompt switches between them): 0
// done, -1 when the curve or its arc lengths cannot be had, else the code of
// the cancelled pick or prompt.
int GI_MeasureDivide(int mode);
