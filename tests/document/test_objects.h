// test_objects.h - a small document object class for tests: a header and an
// id, registered in the class table of a running program, with commands that
// create, delete and replace such objects inside the command bracket.
//
// Commands (words after the name are read from the queue):
//   MakeObjects n          n new objects with the next ids
//   DeleteObjects id ...   deletes the objects with these ids; "." ends
//   ReplaceObject id       deletes it and creates a new object in its place
//   MakeAndDrop            creates an object and deletes it again
//   SelectObjects id ...   selects them (no undo step); "." ends
#pragma once

#include "document/object.h"

#include <string>
#include <vector>

namespace testobj {

struct TESTOBJ {
    HEADER header;
    int id;
    int refuse_unselect;  // Unselect leaves the object selected
};

// Registers the class and the commands; the class index.
int Register();
// A new unlinked object with the next id, on the current layer.
TESTOBJ* Make();
TESTOBJ* Find(int id);  // in the document or the pool
// Ids along the object list, newest first, and along the undo pool.
std::vector<int> DocumentIds();
std::vector<int> PoolIds();
// Objects alive (made and not yet freed).
int Live();
// "1 2 3" for a list of ids.
std::string Text(const std::vector<int>& ids);
// How many times FreeDlist was called since Register.
int FreeDlistCalls();

}  // namespace testobj
