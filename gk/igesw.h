// igesw.h - the IGES writer: a fixed-column ASCII file written in one pass.
// Begin writes the Start and Global sections; each entity's parameter text
// goes through the Add primitives into a temporary file and GK_IGESW_WriteDE
// writes its two directory records straight to the output; End appends the
// parameter records, rewrites the Global maximum coordinate in place and
// writes the Terminate record.  The library writes 126 and 128 entities
// itself; the bridge builds the rest from the primitives.
//
// Life cycle: zeroed record with the caller's fields -> GK_IGESW_Begin ->
// entities (P text, then GK_IGESW_WriteDE) -> GK_IGESW_End.  The caller
// opens and closes both streams and removes the temporary file.
#pragma once

#include <cstdio>

#include "gk/gk_types.h"

struct GK_IGES_DE;

struct GK_IGESW_FILE {
    char reserved[96];
    char file_name[1024];     // G parameter 4
    FILE* pFile;              // output, opened for binary writing
    char temp_file_name[1024];
    FILE* pTempFile;          // opened for update: the P records wait here
    int eol;                  // 0 LF, 1 CR LF, 2 CR
    char sender_product_id[256];
    char receiver_product_id[256];
    char system_id[256];
    char author[256];
    char organization[256];
    int year, month, date, hour, minute, second;  // last modified; year 0: now
    int unit_system;  // GK_NO_UNITS .. GK_MICROINCHES
    double scale;
    double tolerance;
    // Options of the converting caller; the writer does not read them.
    int fit_rationals, fit_high_degree, clamp_end_knots, option4, option5, option6;
    int shell_type, face_type;

    FILE* pOut;  // pFile for S, G and D; pTempFile for P
    char preprocessor_version[128];
    double max_coordinate;        // largest coordinate written so far
    int max_coordinate_position;  // offset of the G record of parameter 20
    int s_count, g_count, d_count;
    int line_count;    // records of the current section
    int column;        // characters in line
    int data_columns;  // 72, or 64 in P
    int pdata_start;   // P records before the current entity
    char param_delimiter, record_delimiter, section;
    char line[83];
    // The first failure of any write: every later call answers it, so a
    // record lost mid-entity cannot end in a file reported as written.
    int failure;
};

int GK_IGESW_Begin(GK_IGESW_FILE* pIGESfile);
int GK_IGESW_End(GK_IGESW_FILE* pIGESfile);
// Ends the entity's P text and writes its two D records.  The DE pointer
// (positive) or a failure.
int GK_IGESW_WriteDE(GK_IGES_DE* pDE, GK_IGESW_FILE* pIGESfile);

// Parameter text.  Each answers the record-ending result: 0, -1 (a section
// beyond 9,999,999 records) or GK_UNABLE_TO_WRITE, or the first failure
// met before.
int GK_IGESW_AddPChar(char c, GK_IGESW_FILE* pIGESfile);
int GK_IGESW_AddPInteger(int i, GK_IGESW_FILE* pIGESfile);
// GK_ILLEGAL_INPUT for an infinity or NaN (kept as the writer's failure).
int GK_IGESW_AddPReal(double x, GK_IGESW_FILE* pIGESfile);
int GK_IGESW_AddPReals(int n, const double* x, GK_IGESW_FILE* pIGESfile);
int GK_IGESW_AddPString(const char* text, GK_IGESW_FILE* pIGESfile);
int GK_IGESW_AddText(const char* text, GK_IGESW_FILE* pIGESfile);
int GK_IGESW_AddPDate(int year, int month, int day, int hour, int minute, int second,
                      GK_IGESW_FILE* pIGESfile);

int GK_IGESW_GetTolerance(const GK_IGESW_FILE* pIGESfile, double* pTolerance);
int GK_IGESW_UpdateMaxCoordinate(int n, const double* values, GK_IGESW_FILE* pIGESfile);
// Every output may be null.  The maximum coordinate is the largest absolute
// value of the control-point box.
int GK_IGESW_GetNurbForm(const GK_NURB* pNurb, double tolerance, int* pIsLinear, int* pIsPlanar,
                         int* pIsClosed, int* pIsPeriodic, double* pMaxCoordinate, double* normal);
// A 126 entity.  The DE pointer, 0 (a Null entity took the slot), or a
// failure.
int GK_IGESW_WriteNurb(const GK_NURB* pNurb, int reverse, int swap_xy, int planar, int closed,
                       int periodic, double max_coordinate, const double* normal, GK_IGES_DE* pDE,
                       GK_IGESW_FILE* pIGESfile);
// A 128 entity; reverse, closed and periodic hold one int per direction
// (closed and periodic reduced to 0 or 1 in place; null reads as zeros).
int GK_IGESW_WriteNurbSrf(const GK_NURBSRF* pNurbSrf, int* reverse, int swap_uv, int* closed,
                          int* periodic, double max_coordinate, GK_IGES_DE* pDE,
                          GK_IGESW_FILE* pIGESfile);

// IGES colour numbers 1..8 (black, red, green, blue, yellow, magenta, cyan,
// white).  GetColorNumber: the nearest number, ties to the lower; 1 when a
// component had to be clamped into [0, 1], else 0.  GetColorRGB: 0; white
// with 1 below 1 and 2 above 8.
int GK_IGESW_GetColorNumber(float r, float g, float b, int* pColor);
int GK_IGES_GetColorRGB(int color, float* pR, float* pG, float* pB);
