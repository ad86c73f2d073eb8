/*
 * Tests the list of owned items that growCreate makes: when its capacity doubles, the order it
 * keeps and the indexes it refuses. listOf fills a list through growAppend and contents joins it
 * again through growGet, so the order tests compare one short string. The tests also read
 * capacity, size and items directly, because growth and emptied slots show only there.
 */
#include "driver/grow.h"

#include <gtest/gtest.h>

#include <string>

namespace varnelo {
namespace {

std::unique_ptr<GrowList<std::string>> listOf(std::initializer_list<const char*> items) {
    auto list = growCreate<std::string>();
    for (const char* item : items) growAppend(*list, std::make_unique<std::string>(item));
    return list;
}

std::string contents(const GrowList<std::string>& list) {
    std::string text;
    for (int32_t i = 0; i < list.size; ++i) text += *growGet(list, i);
    return text;
}

TEST(Grow, StartsWith1024NullSlots) {
    auto list = growCreate<int>();
    EXPECT_EQ(list->capacity, 1024);
    EXPECT_EQ(list->size, 0);
    ASSERT_EQ(list->items.size(), 1024u);
    for (const auto& slot : list->items) EXPECT_EQ(slot, nullptr);
}

TEST(Grow, DoublesAtThe1025thAppendKeepingIndexes) {
    auto list = growCreate<int>();
    for (int i = 0; i < 1024; ++i) EXPECT_EQ(growAppend(*list, std::make_unique<int>(i)), i);
    EXPECT_EQ(list->capacity, 1024);
    EXPECT_EQ(growAppend(*list, std::make_unique<int>(1024)), 1024);
    EXPECT_EQ(list->capacity, 2048);
    // After 1025 appends, 1023 more fill the 2048 slots exactly. The capacity must hold until the
    // append after them.
    for (int i = 0; i < 2048 - 1025; ++i) growAppend(*list, std::make_unique<int>(0));
    EXPECT_EQ(list->capacity, 2048);
    growAppend(*list, std::make_unique<int>(0));
    EXPECT_EQ(list->capacity, 4096);
    for (int i = 0; i <= 1024; ++i) EXPECT_EQ(*growGet(*list, i), i);
}

TEST(Grow, InsertKeepsOrder) {
    auto front = listOf({"A", "B", "C"});
    EXPECT_EQ(growInsert(*front, 0, std::make_unique<std::string>("X")), 0);
    EXPECT_EQ(contents(*front), "XABC");
    auto back = listOf({"A", "B", "C"});
    EXPECT_EQ(growInsert(*back, 3, std::make_unique<std::string>("X")), 3);
    EXPECT_EQ(contents(*back), "ABCX");
}

TEST(Grow, InsertIntoTheLastFreeSlotDoesNotGrow) {
    auto list = growCreate<int>();
    for (int i = 0; i < 1023; ++i) growAppend(*list, std::make_unique<int>(i));
    // The 1024th item takes the last free slot, which moves the value 1022 from index 1022 to
    // 1023.
    growInsert(*list, 5, std::make_unique<int>(-1));
    EXPECT_EQ(list->capacity, 1024);
    EXPECT_EQ(list->size, 1024);
    EXPECT_EQ(*growGet(*list, 5), -1);
    EXPECT_EQ(*growGet(*list, 1023), 1022);
    // The list is full now, so this insert has to double the capacity and still shift 1022 on to
    // index 1024.
    growInsert(*list, 0, std::make_unique<int>(-2));
    EXPECT_EQ(list->capacity, 2048);
    EXPECT_EQ(*growGet(*list, 1024), 1022);
}

TEST(Grow, RemoveHandsTheItemBack) {
    auto list = listOf({"A", "B", "C"});
    std::unique_ptr<std::string> removed = growRemove(*list, 1);
    EXPECT_EQ(*removed, "B");
    EXPECT_EQ(contents(*list), "AC");
    EXPECT_EQ(list->size, 2);
    // "C" moved from slot 2 to slot 1, and the slot it left must not keep a pointer.
    EXPECT_EQ(list->items[2], nullptr);

    auto one = listOf({"A"});
    growRemove(*one, 0);
    EXPECT_EQ(one->size, 0);
    EXPECT_EQ(one->capacity, 1024);
}

TEST(Grow, IndexAtSizeFailsTheCheck) {
    auto list = listOf({"A", "B"});
    // The unary plus turns each lambda into a plain function pointer, which gives the braced list
    // one element type.
    for (auto call : {+[](GrowList<std::string>& l) { growGet(l, 2); },
                      +[](GrowList<std::string>& l) { growRemove(l, 2); },
                      +[](GrowList<std::string>& l) { growGet(l, -1); }}) {
        try {
            call(*list);
            ADD_FAILURE() << "no check";
        } catch (const InternalError& error) {
            EXPECT_EQ(error.module(), "grow");
            EXPECT_EQ(error.condition(), "index < theList->size");
        }
    }
    // An insert may name the index equal to size, so with two items 3 is the first one refused.
    EXPECT_THROW(growInsert(*list, 3, std::make_unique<std::string>("X")), InternalError);
}

}  // namespace
}  // namespace varnelo
