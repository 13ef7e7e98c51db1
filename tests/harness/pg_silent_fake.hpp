#pragma once
// OurSilentPostgres: a PostgreSQL front end on loopback that logs any user in without a
// password (refusing TLS), answers the probes "SELECT version()" and "SELECT current_database()"
// (gives "fake"), and to any other query sends the column header and one row, then says
// nothing more, as a suspended machine or a dropped VPN would: its socket stays open and every
// byte the client sends is taken. Cancel requests are taken and never answered either. A real
// server cannot be made to misbehave so.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "harness/loopback_server.hpp"

namespace pallwyn::test {

class OurSilentPostgres {
 public:
  OurSilentPostgres();
  ~OurSilentPostgres();
  OurSilentPostgres(const OurSilentPostgres&) = delete;
  OurSilentPostgres& operator=(const OurSilentPostgres&) = delete;
  std::uint16_t port() const;

  // True once `n` queries went silent mid-result (or cancel requests came); false when
  // `bound` passed first, which only keeps a broken test from hanging.
  bool wait_stalled(int n, std::chrono::seconds bound = std::chrono::seconds(120));
  bool wait_cancel_requests(int n, std::chrono::seconds bound = std::chrono::seconds(120));
  int stalled();

 private:
  void serve(int fd);
  bool wait_for(const int& counter, int n, std::chrono::seconds bound);

  std::mutex mutex_;
  std::condition_variable changed_;
  int stalled_ = 0;
  int cancel_requests_ = 0;
  std::unique_ptr<LoopbackServer> server_;  // last: its clients end before the counters go
};

}  // namespace pallwyn::test
