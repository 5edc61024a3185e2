// class_slots_check.h - the check that a registered object class fills
// every one of its 27 operations: an empty slot would crash whoever calls
// it through the table.
#pragma once

#include "document/object.h"

#include <gtest/gtest.h>

#include <iterator>

inline void ExpectEverySlot(const OBJCLASS& c)
{
    const void* slots[] = {
        (void*)c.Free,         (void*)c.FreeDlist,       (void*)c.CanDelete,
        (void*)c.MakeCopy,     (void*)c.ClearDlist,      (void*)c.RegenDlist,
        (void*)c.DrawNormal,   (void*)c.DrawHighlighted, (void*)c.DrawTransformed,
        (void*)c.selectrgn,    (void*)c.GetBox,          (void*)c.GetScreenRect,
        (void*)c.CanTransform, (void*)c.Transform,       (void*)c.makechunk,
        (void*)c.ReadChunk,    (void*)c.GetPlane,        (void*)c.GetMesh,
        (void*)c.SetPointsOn,  (void*)c.SetPointsOff,    (void*)c.PointsAreOn,
        (void*)c.GetPoints,    (void*)c.PutPoints,       (void*)c.Select,
        (void*)c.Unselect,     (void*)c.PickDistance,    (void*)c.selectrect,
    };
    for (size_t i = 0; i < std::size(slots); ++i)
        EXPECT_NE(slots[i], nullptr) << c.name << " slot " << i + 1;
}
