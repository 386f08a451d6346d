// SPDX-License-Identifier: GPL-3.0-or-later
// The lifetime rules of scopes. A broken rule reads freed memory, which the sanitizer build
// (-DSANITIZE=ON) reports; without it the checks on the values usually fail too.

#include "tmpl/scope.h"

#include <gtest/gtest.h>

#include <string>

#include "tmpl/ast.h"

namespace tmpl {
namespace {

class ScopesTest : public testing::Test {
 protected:
  std::string_view name(std::string_view n) { return names_.intern(n); }

  void bind_owned(std::string_view n, Value v) {
    Held h;
    h.own(std::move(v));
    scopes_.bind(name(n), std::move(h));
  }
  // Binds `to` as a view of the current value of `from`, as `set to = from` does.
  void bind_view(std::string_view to, std::string_view from) {
    const Lookup l = scopes_.find(name(from), false);
    ASSERT_EQ(l.kind, Lookup::Kind::Bound) << from;
    Held h;
    h.borrow(l.value->get(), l.frame);
    scopes_.bind(name(to), std::move(h));
  }
  const Value* value_of(std::string_view n) {
    const Lookup l = scopes_.find(name(n), false);
    return l.kind == Lookup::Kind::Bound ? l.value->get() : nullptr;
  }
  // Enough further bindings in the innermost frame to make its vector reallocate.
  void crowd(std::string_view prefix) {
    for (int i = 0; i < 40; ++i) {
      bind_owned(std::string(prefix) + std::to_string(i), Value(std::string(64, 'x')));
    }
  }

  Names names_;  // before the scopes, whose bindings view its names
  Scopes scopes_;
};

TEST_F(ScopesTest, AViewOfTheInnermostFrameIsCopiedBeforeThatFrameChanges) {
  for (const Frame::Kind kind :
       {Frame::Kind::Top, Frame::Kind::Loop, Frame::Kind::Include, Frame::Kind::Macro}) {
    SCOPED_TRACE(static_cast<int>(kind));
    scopes_.push(kind);
    bind_owned("a", Value(std::string(100, 'a')));  // beyond the short-string buffer
    bind_view("b", "a");
    bind_owned("a", Value("replaced"));  // destroys the first value
    crowd("c");                          // moves every binding of the frame
    ASSERT_NE(value_of("b"), nullptr);
    EXPECT_EQ(*value_of("b"), std::string(100, 'a'));
    EXPECT_EQ(*value_of("a"), "replaced");
    // A view of a view of the frame is copied too.
    bind_view("d", "b");
    bind_owned("b", Value(1));
    crowd("e");
    EXPECT_EQ(*value_of("d"), std::string(100, 'a'));
    scopes_.pop();
  }
}

TEST_F(ScopesTest, AViewOfAnOuterFrameStaysBorrowedWhileInnerFramesComeAndGo) {
  scopes_.push(Frame::Kind::Top);
  bind_owned("page", Value::object({{"Titre", std::string(100, 't')}}));
  const Value* page = value_of("page");
  scopes_.push(Frame::Kind::Loop);
  scopes_.next_iteration(1);
  bind_view("p", "page");
  EXPECT_EQ(value_of("p"), page);  // no copy
  EXPECT_EQ(scopes_.find(name("p"), false).frame, 0u);
  // Opening many frames grows the frame stack, which moves frames but not their bindings.
  for (int i = 0; i < 50; ++i) {
    scopes_.push(Frame::Kind::Include);
    bind_view("q" + std::to_string(i), "p");
    crowd("f");
  }
  EXPECT_EQ(value_of("p"), page);
  EXPECT_EQ(value_of("q49"), page);
  EXPECT_EQ((*value_of("q49"))["Titre"], std::string(100, 't'));
  for (int i = 0; i < 50; ++i) {
    scopes_.pop();
  }
  EXPECT_EQ(value_of("p"), page);
  scopes_.pop();
  scopes_.pop();
  EXPECT_EQ(scopes_.depth(), 0u);
}

TEST_F(ScopesTest, AClosedFrameLeavesNothingBehind) {
  for (const Frame::Kind kind : {Frame::Kind::Loop, Frame::Kind::Include, Frame::Kind::Macro}) {
    SCOPED_TRACE(static_cast<int>(kind));
    scopes_.push(Frame::Kind::Top);
    bind_owned("x", Value("top"));
    scopes_.push(kind);
    bind_owned("x", Value("inner"));
    bind_owned("only_inner", Value(1));
    EXPECT_EQ(*value_of("x"), "inner");
    scopes_.pop();
    EXPECT_EQ(*value_of("x"), "top");
    EXPECT_EQ(value_of("only_inner"), nullptr);
    // The frame's slot is reused by the next frame, which starts empty.
    scopes_.push(Frame::Kind::Include);
    EXPECT_EQ(value_of("only_inner"), nullptr);
    EXPECT_EQ(*value_of("x"), "top");
    scopes_.pop();
    scopes_.pop();
  }
}

TEST_F(ScopesTest, EachLoopIterationStartsWithoutTheLastOnesBindings) {
  scopes_.push(Frame::Kind::Top);
  bind_owned("kept", Value("top"));
  scopes_.push(Frame::Kind::Loop);
  scopes_.next_iteration(1);
  bind_owned("item", Value("first"));
  bind_owned("assigned", Value("in the first iteration"));
  EXPECT_EQ(scopes_.find(name("loop"), true).loop_index, 1);
  scopes_.next_iteration(2);
  EXPECT_EQ(value_of("item"), nullptr);
  EXPECT_EQ(value_of("assigned"), nullptr);
  EXPECT_EQ(*value_of("kept"), "top");
  const Lookup loop = scopes_.find(name("loop"), true);
  EXPECT_EQ(loop.kind, Lookup::Kind::Loop);
  EXPECT_EQ(loop.loop_index, 2);
}

TEST_F(ScopesTest, WhatANameFinds) {
  scopes_.push(Frame::Kind::Top);
  bind_owned("caller", Value("c"));
  scopes_.push(Frame::Kind::Loop);
  scopes_.next_iteration(3);
  bind_owned("shadowed", Value("outer"));
  scopes_.push(Frame::Kind::Include);
  Held undefined;
  undefined.undefine(nullptr);
  scopes_.bind(name("shadowed"), std::move(undefined));

  // An undefined binding hides the outer one instead of falling through to it.
  const Lookup shadowed = scopes_.find(name("shadowed"), false);
  ASSERT_EQ(shadowed.kind, Lookup::Kind::Bound);
  EXPECT_TRUE(shadowed.value->undefined());
  // `loop` is the innermost loop, seen through an include; a binding named `loop` comes first.
  EXPECT_EQ(scopes_.find(name("loop"), true).loop_index, 3);
  bind_owned("loop", Value("bound"));
  EXPECT_EQ(scopes_.find(name("loop"), true).kind, Lookup::Kind::Bound);

  // A macro sees neither its caller's variables nor its loop, only its own frame and what it opens.
  scopes_.push(Frame::Kind::Macro);
  bind_owned("param", Value("p"));
  EXPECT_EQ(value_of("caller"), nullptr);
  EXPECT_EQ(scopes_.find(name("loop"), true).kind, Lookup::Kind::Unbound);
  EXPECT_EQ(*value_of("param"), "p");
  scopes_.push(Frame::Kind::Loop);
  scopes_.next_iteration(1);
  EXPECT_EQ(*value_of("param"), "p");
  EXPECT_EQ(scopes_.find(name("loop"), true).loop_index, 1);
  // Names compare by their interned address, so another copy of the text is another name.
  const std::string other_copy = "param";
  EXPECT_EQ(scopes_.find(other_copy, false).kind, Lookup::Kind::Unbound);
}

TEST(HeldTest, SwitchingStateReleasesTheOwnedValue) {
  const Value borrowed = "borrowed";
  Held h;
  EXPECT_TRUE(h.undefined());
  h.own(Value(std::string(100, 'o')));
  h.set_safe(true);
  h.replace(Value("replaced"));
  EXPECT_TRUE(h.owned());
  EXPECT_TRUE(h.safe());  // a filter's result keeps the mark
  EXPECT_EQ(*h.get(), "replaced");
  h.borrow(&borrowed, 2);
  EXPECT_EQ(h.get(), &borrowed);
  EXPECT_EQ(h.frame(), 2u);
  h.own(Value(std::string(100, 'p')));
  EXPECT_EQ(h.frame(), kNoFrame);
  const Value taken = h.take();
  EXPECT_EQ(taken, std::string(100, 'p'));
  h.own(Value(std::string(100, 'q')));
  h.undefine(nullptr);
  EXPECT_TRUE(h.undefined());
  EXPECT_EQ(h.get(), nullptr);
}

}  // namespace
}  // namespace tmpl
