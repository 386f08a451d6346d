// SPDX-License-Identifier: GPL-3.0-or-later
#include "tmpl/context.h"

#include <gtest/gtest.h>

#include <vector>

namespace tmpl {
namespace {

// Checks that a context holds one value per name however it was set, and that contexts and call
// arguments answer null for an unknown name. Addresses are compared where a borrowed value must be
// handed back without a copy.
TEST(ContextTest, SetReplacesAndSetRefBorrows) {
  Context ctx;
  EXPECT_EQ(ctx.find("a"), nullptr);
  ctx.set("a", Value("one"));
  ctx.set("a", Value("two"));
  ASSERT_NE(ctx.find("a"), nullptr);
  EXPECT_EQ(*ctx.find("a"), "two");
  Value shared = "three";
  ctx.set_ref("a", shared);
  EXPECT_EQ(ctx.find("a"), &shared);
  ctx.set("a", Value("four"));
  EXPECT_EQ(*ctx.find("a"), "four");
  EXPECT_EQ(shared, "three");
}

TEST(CallArgsTest, FindsByName) {
  const Value one = 1;
  const Value two = 2;
  const std::vector<CallArgs::Arg> list{{"a", &one}, {"b", &two}};
  const CallArgs args(list);
  EXPECT_EQ(args.find("b"), &two);
  EXPECT_EQ(args.find("c"), nullptr);
}

}  // namespace
}  // namespace tmpl
