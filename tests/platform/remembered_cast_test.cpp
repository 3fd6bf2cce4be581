// RememberedCast answers as dynamic_cast does, for every dynamic type, however
// often it is asked.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/Interfaces.h"

using namespace qv;

namespace {

// Virtual bases put the same base at other distances in each class.
struct Shape {
  virtual ~Shape() = default;
  int Tag = 0;
};
struct Filled : virtual Shape {
  double Fill[3] = {};
};
struct Outlined : virtual Shape {
  char Line[40] = {};
};
struct Both : Filled, Outlined {
  int Extra = 0;
};
struct Padded : Outlined {
  char Pad[24] = {};
};
struct Plain : Shape {};

// Finds itself from its virtual base while it is being built: inside a larger
// object that base lies elsewhere than in a Probe of its own.
struct Probe : virtual Shape {
  Probe() : Self(RememberedCast<Probe>(static_cast<Shape*>(this))) {}
  Probe* Self;
};
struct Larger : Filled, Probe {
  char More[56] = {};
};
}  // namespace

TEST(RememberedCast, AgreesWithDynamicCastForEveryDynamicTypeAndOnRepeatedCalls) {
  std::vector<std::unique_ptr<Shape>> objects;
  objects.push_back(std::make_unique<Filled>());
  objects.push_back(std::make_unique<Outlined>());
  objects.push_back(std::make_unique<Both>());
  objects.push_back(std::make_unique<Padded>());
  objects.push_back(std::make_unique<Plain>());
  objects.push_back(std::make_unique<Both>());
  for (int round = 0; round < 2; ++round)
    for (std::size_t i = 0; i < objects.size(); ++i) {
      Shape* s = objects[i].get();
      SCOPED_TRACE(i);
      EXPECT_EQ(RememberedCast<Outlined>(s), dynamic_cast<Outlined*>(s));
      EXPECT_EQ(RememberedCast<Filled>(s), dynamic_cast<Filled*>(s));
      EXPECT_EQ(RememberedCast<const Both>(static_cast<const Shape*>(s)), dynamic_cast<const Both*>(s));
      // Cross casts between the two sides of a diamond.
      if (auto* f = dynamic_cast<Filled*>(s)) {
        EXPECT_EQ(RememberedCast<Outlined>(f), dynamic_cast<Outlined*>(f));
      }
    }
  EXPECT_EQ(RememberedCast<Outlined>(static_cast<Shape*>(nullptr)), nullptr);
}

TEST(RememberedCast, AnObjectUnderConstructionIsCastByTheLayoutItHasThen) {
  for (int round = 0; round < 2; ++round) {
    Probe alone;
    Larger inside;
    EXPECT_EQ(alone.Self, &alone);
    EXPECT_EQ(inside.Self, static_cast<Probe*>(&inside));
    EXPECT_EQ(RememberedCast<Probe>(static_cast<Shape*>(&inside)), static_cast<Probe*>(&inside));
  }
}

namespace {
// Many dynamic types of one kind of cast: every other one is an Outlined.
template <int N>
struct Numbered : std::conditional_t<N % 2 == 0, Outlined, Filled> {};

template <int... N>
std::vector<std::unique_ptr<Shape>> NumberedObjects(std::integer_sequence<int, N...>) {
  std::vector<std::unique_ptr<Shape>> objects;
  (objects.push_back(std::make_unique<Numbered<N>>()), ...);
  return objects;
}
}  // namespace

TEST(RememberedCast, TypesBeyondWhatItRemembersAreStillCastRight) {
  const auto objects = NumberedObjects(std::make_integer_sequence<int, 40>());
  for (int round = 0; round < 2; ++round)
    for (std::size_t i = 0; i < objects.size(); ++i) {
      Shape* s = objects[i].get();
      SCOPED_TRACE(i);
      EXPECT_EQ(RememberedCast<Outlined>(s), dynamic_cast<Outlined*>(s));
      EXPECT_EQ(RememberedCast<Outlined>(s) != nullptr, i % 2 == 0);
    }
}
