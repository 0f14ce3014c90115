// The adapter list, read from this machine and, when the test may make one, from a network namespace
// holding a fixed set of interfaces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <tuple>

#include "NAL/IpHelper.h"
#include "NAL/NALResults.h"

using namespace SE_NAL;
using Helper = ISE_NAL_IpHelper;

namespace {

// Checks that adapter names become type numbers and that listed adapters report the right type,
// address and mask. ReadAdapters walks the list entry by entry and copies each into a plain
// Adapter, so results can be compared as whole maps after the entries are released. The namespace
// test builds its interfaces with the ip command, reads them on a thread that has moved into the
// namespace, and compares after joining it. Without root it skips instead of failing.
struct Adapter {
  uint32_t type;
  std::string address;
  std::string mask;
  bool operator==(const Adapter& o) const {
    return std::tie(type, address, mask) == std::tie(o.type, o.address, o.mask);
  }
};

std::ostream& operator<<(std::ostream& os, const Adapter& a) {
  return os << "{" << a.type << ", " << a.address << ", " << a.mask << "}";
}

// Reads a whole list into name -> adapter, walking it with SE_GetNext.
std::map<std::string, Adapter> ReadAdapters(std::vector<std::string>* order = nullptr) {
  std::map<std::string, Adapter> out;
  SE_Ref<Helper::ISE_NetworkAdapterList> list =
      SE_Ref<Helper::ISE_NetworkAdapterList>::Adopt(Helper::ISE_NetworkAdapterList::SE_CreateAdapterList());
  if (!list) return out;
  SE_Ref<Helper::ISE_NetworkAdapterInfo> info = SE_Ref<Helper::ISE_NetworkAdapterInfo>::Adopt(list->SE_GetNext(nullptr));
  while (info) {
    // Passing 31 of the 32 zeroed bytes keeps a terminator even if the name fills the space it is
    // given, since the getter adds none then.
    char name[32] = {};
    EXPECT_EQ(info->SE_GetAdapterName(name, sizeof name - 1), 1);
    CSE_NAL_NetAddress addr, mask;
    Adapter a{info->SE_GetType(), "", ""};
    if (info->SE_GetIpAdddress(addr)) a.address = addr.ToString();
    if (info->SE_GetMaskAdddress(mask)) a.mask = mask.ToString();
    out[name] = a;
    if (order) order->push_back(name);
    // The current entry marks the position, so it must stay held until SE_GetNext has returned; a
    // null result ends the walk.
    info = SE_Ref<Helper::ISE_NetworkAdapterInfo>::Adopt(list->SE_GetNext(info.Get()));
  }
  return out;
}

TEST(IpHelperTest, TypeFromTheInterfaceName) {
  // wlo1 gives 4 like lo, and veth3 gives 0 like eth0, so the telling text need not start the
  // name. An empty name gives 6, while a null pointer gives 7.
  const std::pair<const char*, uint32_t> cases[] = {
      {"eth0", 0}, {"lo", 4},  {"lo0", 4},  {"en0", 6},  {"pdp_ip0", 6}, {"ppp0", 3},
      {"sl0", 5},  {"wlo1", 4}, {"veth3", 0}, {"wlan0", 6}, {"", 6},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(Helper::SE_TypeFromName(name), type) << name;
  EXPECT_EQ(Helper::SE_TypeFromName(nullptr), 7u);
}

TEST(IpHelperTest, ListsTheLoopbackAdapter) {
  auto adapters = ReadAdapters();
  ASSERT_TRUE(adapters.count("lo"));
  EXPECT_EQ(adapters["lo"], (Adapter{4, "127.0.0.1", "255.0.0.0"}));
}

TEST(IpHelperTest, InfoOutlivesARefresh) {
  SE_Ref<Helper::ISE_NetworkAdapterList> list =
      SE_Ref<Helper::ISE_NetworkAdapterList>::Adopt(Helper::ISE_NetworkAdapterList::SE_CreateAdapterList());
  ASSERT_TRUE(list);
  SE_Ref<Helper::ISE_NetworkAdapterInfo> first = SE_Ref<Helper::ISE_NetworkAdapterInfo>::Adopt(list->SE_GetNext(nullptr));
  ASSERT_TRUE(first);
  char before[32] = {};
  first->SE_GetAdapterName(before, sizeof before - 1);
  // The reference in first keeps the entry alive and readable when the refresh drops it from the
  // list.
  ASSERT_EQ(list->SE_RefreshAdapterList(), SE_NAL_OK);
  char after[32] = {};
  EXPECT_EQ(first->SE_GetAdapterName(after, sizeof after - 1), 1);
  EXPECT_STREQ(before, after);
  // It is no longer part of the list.
  EXPECT_EQ(list->SE_GetNext(first.Get()), nullptr);
  // A name that fills the buffer is copied without a terminator.
  char two[3] = {'x', 'x', 'x'};
  EXPECT_EQ(first->SE_GetAdapterName(two, 2), 1);
  EXPECT_EQ(two[2], 'x');
}

// A namespace of our own with a fixed set of interface names, read from a thread that has entered it.
TEST(IpHelperTest, ListsTheInterfacesOfANamespace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  const std::string ns = "se-nal-" + std::to_string(getpid());
  auto ip = [&](const std::string& args) { return std::system(("ip -n " + ns + " " + args + " >/dev/null 2>&1").c_str()); };
  if (std::system(("ip netns add " + ns + " >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "ip netns add failed";
  // Declared only once the namespace exists; the destructor also removes it when a failed ASSERT
  // returns early.
  struct Cleanup {
    std::string ns;
    ~Cleanup() { std::system(("ip netns del " + ns + " >/dev/null 2>&1").c_str()); }
  } cleanup{ns};

  const std::map<std::string, std::pair<std::string, Adapter>> want = {
      {"lo", {"", {4, "127.0.0.1", "255.0.0.0"}}},
      {"eth0", {"10.213.20.1/24", {0, "10.213.20.1", "255.255.255.0"}}},
      {"ppp0", {"10.213.21.1/30", {3, "10.213.21.1", "255.255.255.252"}}},
      {"lo0", {"10.213.22.1/16", {4, "10.213.22.1", "255.255.0.0"}}},
      {"en0", {"192.168.77.1/25", {6, "192.168.77.1", "255.255.255.128"}}},
      {"pdp_ip0", {"10.213.24.1/32", {6, "10.213.24.1", "255.255.255.255"}}},
      {"sl0", {"10.213.25.1/28", {5, "10.213.25.1", "255.255.255.240"}}},
      {"wlo1", {"10.213.26.1/20", {4, "10.213.26.1", "255.255.240.0"}}},
  };
  // One command makes both ends of the pair. ppp0 is no real PPP link, yet type 3 is expected,
  // because the type follows from the name.
  ASSERT_EQ(ip("link add eth0 type veth peer name ppp0"), 0);
  for (const char* bridge : {"lo0", "en0", "pdp_ip0", "sl0", "wlo1"})
    ASSERT_EQ(ip(std::string("link add ") + bridge + " type bridge"), 0) << bridge;
  for (const auto& [name, spec] : want) {
    if (!spec.first.empty()) {
      ASSERT_EQ(ip("addr add " + spec.first + " dev " + name), 0) << name;
    }
    ASSERT_EQ(ip("link set " + name + " up"), 0) << name;
  }

  std::map<std::string, Adapter> got;
  std::vector<std::string> order;
  bool entered = false;
  // setns moves just the calling thread, so the reading gets a thread of its own and the main
  // thread keeps its network.
  std::thread reader([&] {
    int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    entered = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    if (entered) got = ReadAdapters(&order);
  });
  reader.join();
  ASSERT_TRUE(entered);
  std::map<std::string, Adapter> expected;
  for (const auto& [name, spec] : want) expected[name] = spec.second;
  EXPECT_EQ(got, expected);
  // The loopback interface comes first in the system's order, so last in the list.
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.back(), "lo");
}

}  // namespace
