// row_name.h - GoogleTest names for the rows of a parameter table: the
// row's `name` with every character but letters and digits made '_', then
// its index (names may repeat across rows).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace testsupport {

struct RowName {
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row>& i) const
    {
        std::string n;
        for (const char* c = i.param.name; *c; ++c) n += std::isalnum((unsigned char)*c) ? *c : '_';
        return n + "_" + std::to_string(i.index);
    }
};

}  // namespace testsupport
