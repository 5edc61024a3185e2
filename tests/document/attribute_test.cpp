// Named attributes of a header: lookup ignoring case, adding, removing from
// any place in the chain, text values, freeing.
#include "document/attribute.h"
#include "document/object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace attribute_test {

namespace {

// Joins the names from head to tail with single spaces, so one string comparison checks both which
// attributes are present and their order; an empty chain gives an empty string.
std::string Names(HEADER* h)
{
    std::string s;
    for (ATTRIBUTE* a = h->attributes; a; a = a->next)
        s += std::string(s.empty() ? "" : " ") + a->name;
    return s;
}

TEST(Attributes, AddFindAndText)
{
    HEADER h{};
    ATTRIBUTE* a = AddAttribute(&h, "BrHidePrevLayer");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->value, nullptr);
    EXPECT_EQ(a->size, 0);
    ASSERT_EQ(SetTextAttribute(&h, "BrHidePrevLayer", "Parts"), 1);
    EXPECT_EQ(AddAttribute(&h, "brhideprevlayer"), a)
        << "an existing attribute is returned as it is";
    EXPECT_STREQ(static_cast<char*>(a->value), "Parts");
    EXPECT_EQ(a->size, 6) << "the text with its NUL";
    EXPECT_EQ(FindAttribute(&h, "BRHIDEPREVLAYER"), a);
    EXPECT_EQ(FindAttribute(&h, "BrHidePrev"), nullptr) << "the whole name counts";
    // Setting text again under another case reuses the same node, so `a` stays valid and its value
    // and size can be read through it below.
    ASSERT_EQ(SetTextAttribute(&h, "brhideprevlayer", "Wires and more"), 1);
    EXPECT_STREQ(static_cast<char*>(a->value), "Wires and more");
    // 14 characters plus the NUL.
    EXPECT_EQ(a->size, 15);
    EXPECT_STREQ(a->name, "BrHidePrevLayer") << "the first name stays";
    AddAttribute(&h, "BrFreezePrevLayer");
    EXPECT_EQ(Names(&h), "BrFreezePrevLayer BrHidePrevLayer") << "new attributes go to the front";
    FreeAttributes(&h);
    EXPECT_EQ(h.attributes, nullptr);
    EXPECT_EQ(FindAttribute(nullptr, "x"), nullptr);
    // The refused null name leaves the chain empty, so nothing needs freeing after this.
    EXPECT_EQ(AddAttribute(&h, nullptr), nullptr);
}

TEST(Attributes, RemovingFromAnyPlaceKeepsTheOthersInOrder)
{
    // Index 0 removes the head, 1 and 2 a middle node, 3 the tail.
    for (int which = 0; which < 4; ++which) {
        HEADER h{};
        // Added in reverse, since each new attribute goes to the front.
        for (const char* n : {"d", "c", "b", "a"}) AddAttribute(&h, n);
        ASSERT_EQ(Names(&h), "a b c d");
        std::string name(1, "abcd"[which]);
        RemoveAttribute(&h, FindAttribute(&h, name.c_str()));
        // The same list without the removed name: for `which` 1 it is "a c d".
        std::string expected;
        for (char c : std::string("abcd"))
            if (c != name[0]) expected += std::string(expected.empty() ? "" : " ") + c;
        EXPECT_EQ(Names(&h), expected) << "removing " << name;
        // An attribute of another header and null are left alone.
        HEADER other{};
        ATTRIBUTE* foreign = AddAttribute(&other, "x");
        RemoveAttribute(&h, foreign);
        RemoveAttribute(&h, nullptr);
        RemoveAttribute(nullptr, foreign);
        EXPECT_EQ(Names(&h), expected);
        EXPECT_EQ(Names(&other), "x");
        // `foreign` still belongs to `other`, so it is freed here with that chain.
        FreeAttributes(&other);
        FreeAttributes(&h);
    }
}

}  // namespace

}  // namespace attribute_test
