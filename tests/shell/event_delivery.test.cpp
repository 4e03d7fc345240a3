/*
 * Tests EventDelivery, which turns each emitted event into a delivery_script call and passes it to
 * the callback only while the page listens. Events emitted earlier are held and sent in order when
 * page_listens is called, and a repeated call sends nothing twice. page_loading makes emits held
 * again, and at most kHeldLimit events are kept.
 */
#include "shell/event_delivery.hpp"

#include <gtest/gtest.h>

using namespace velq;

TEST(EventDelivery, HoldsEventsUntilThePageListensAndAgainWhileANewDocumentLoads) {
  std::vector<std::string> scripts;
  EventDelivery events("k", [&](const std::string& s) { scripts.push_back(s); });
  events.emit("a", "1");
  events.emit("b", "");
  EXPECT_TRUE(scripts.empty());
  events.page_listens();
  events.page_listens();  // a second listener does not deliver twice
  EXPECT_EQ(scripts, (std::vector<std::string>{delivery_script("k", "a", "1"), delivery_script("k", "b", "")}));
  events.emit("c", "2");
  EXPECT_EQ(scripts.size(), 3u);

  events.page_loading();
  events.emit("d", "3");
  EXPECT_EQ(scripts.size(), 3u);
  events.page_listens();
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts.back(), delivery_script("k", "d", "3"));
}

TEST(EventDelivery, HeldEventsAreBounded) {
  size_t delivered = 0;
  EventDelivery events("k", [&](const std::string&) { ++delivered; });
  for (size_t i = 0; i < EventDelivery::kHeldLimit + 5; ++i) events.emit("job-progress", "{}");
  events.page_listens();
  // Five events past the bound are dropped, so exactly kHeldLimit reach the callback.
  EXPECT_EQ(delivered, EventDelivery::kHeldLimit);
}

TEST(EventDelivery, ScriptQuotesTheKeyAndNameAndPassesThePayloadAsIs) {
  EXPECT_EQ(delivery_script("k\"1", "drag-drop", R"({"paths":["/a b"]})"),
            R"(window.__velqDeliver && window.__velqDeliver("k\"1","drag-drop",{"paths":["/a b"]});)");
  // An empty payload is written as null, while the name is quoted as a string literal.
  EXPECT_EQ(delivery_script("k", "</script>", ""), R"(window.__velqDeliver && window.__velqDeliver("k","</script>",null);)");
}
