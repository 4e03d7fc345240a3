#include "shell/signal_connection.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace velq;

namespace {
// A plain object: its "notify" signal can be raised at will.
GObject* new_object() { return G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)); }
void count(GObject*, GParamSpec*, gpointer data) { ++*static_cast<int*>(data); }
}  // namespace

TEST(SignalConnection, DisconnectsWhenItGoesAndToleratesTheObjectGoingFirst) {
  int calls = 0;
  GObject* object = new_object();
  {
    std::vector<SignalConnection> held;
    held.emplace_back(object, "notify", G_CALLBACK(count), &calls);
    held.emplace_back(object, "notify", G_CALLBACK(count), &calls);  // moved when the vector grows
    g_signal_emit_by_name(object, "notify", nullptr);
    EXPECT_EQ(calls, 2);
  }
  g_signal_emit_by_name(object, "notify", nullptr);
  EXPECT_EQ(calls, 2);

  {
    SignalConnection outlived(object, "notify", G_CALLBACK(count), &calls);
    g_object_unref(object);  // gone before its connection: nothing left to undo
  }
  EXPECT_EQ(calls, 2);
}
