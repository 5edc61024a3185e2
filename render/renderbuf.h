// renderbuf.h - the scratch arrays of the quick shaded display and the
// renderer: per point of the mesh being drawn its rounded and exact screen
// point, outcode, use flag, fixed-point and plain depth and shade level; per
// face its face flag.  One set for the whole program, reused mesh after mesh
// and grown to the largest mesh met.
//
// Invariant: either every array exists and holds RenderPointCapacity points
// or RenderFaceCapacity faces, or none exists and both capacities are 0.
//
// Every block of the quick display and the renderer that depends on the
// model's size (these arrays, render items, the line test's records) comes
// from RenderAlloc, zero-filled, and goes back with free; tests substitute a
// failing version.
#pragma once

#include <cstddef>
#include <cstdint>

extern void* (*RenderAlloc)(size_t bytes);

constexpr int kInitialRenderPoints = 50000;
constexpr int kInitialRenderFaces = 50000;

// Start-up: capacities 50000 and 50000.  1, or 0 (nothing held) when out of
// memory; the arrays are then made for the first mesh drawn.
int InitRenderBuffers();
// A new set of exactly `points` and `faces` entries: allocated whole before
// the old set is let go, so a failure (result 0) keeps the old set and its
// capacities.  1 when the new set is in place.
int AllocRenderBuffers(int points, int faces);
// The same, called when a mesh needs more than the capacities: the new
// capacities are the mesh's counts exactly, even when one of them shrinks.
int GrowRenderBuffers(int points, int faces);
// Shutdown: frees every array, capacities 0.
void FreeRenderBuffers();
// Hands out the arrays and the capacities; a null out pointer is skipped.
void GetRenderBuffers(int16_t (**screen)[2], double (**exact)[2], uint8_t** outcodes,
                      uint8_t** use, int32_t** fixed_depths, double** depths, int32_t** shades,
                      uint8_t** face_flags, int* point_capacity, int* face_capacity);
