// Every test runs in its own namespaces; these checks keep that promise honest.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

namespace {

// A directory that cannot be opened also gives an empty set, so an empty result alone does not
// prove that the directory exists.
std::set<std::string> entries(const char* path) {
    std::set<std::string> names;
    if (DIR* dir = opendir(path)) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        closedir(dir);
    }
    return names;
}

TEST(Isolation, BoardDirectoriesAreEmptyAndWritable) {
    for (const char* dir : {"/var/run", "/var/log", "/var/monitoring", "/usr/local/etc"}) {
        SCOPED_TRACE(dir);
        EXPECT_TRUE(entries(dir).empty());
        // Creating a file proves that the directory exists and takes writes, which the empty
        // listing above cannot tell. It is removed again so that the directory is left empty.
        const std::string probe = std::string(dir) + "/probe";
        const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_EQ(0, ::unlink(probe.c_str()));
    }
}

TEST(Isolation, DevHoldsOnlyHarmlessNodes) {
    const auto names = entries("/dev");
    // /dev/log is the usual socket of the system logger; without it syslog() calls made by tested
    // code do not reach the host's log.
    EXPECT_EQ(0u, names.count("log"));
    EXPECT_EQ(0u, names.count("misc"));
    const int fd = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(4, ::write(fd, "PING", 4));
    ::close(fd);
}

TEST(Isolation, OnlyLoopbackIsUp) {
    ifaddrs* list = nullptr;
    ASSERT_EQ(0, getifaddrs(&list));
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        // Other interfaces may exist as long as they are down. An interface can appear several
        // times in the list, once for each address.
        if (it->ifa_flags & IFF_UP)
            EXPECT_STREQ("lo", it->ifa_name);
    }
    freeifaddrs(list);
}

} // namespace
