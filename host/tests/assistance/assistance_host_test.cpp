// The assistance commands against the scriptable fake program: starts, supervision, replies and
// their caps, the csrf stand-in, sign-in, cancellation and the program's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include "assistance/host_lifecycle.hpp"
#include "platform/files.hpp"
#include "assistance_support.hpp"

namespace {

using namespace velm::test;

using AssistanceHost = assistance_fixture;

// A refused answer marks the test as failed and gives null JSON, so its error text is not read as
// a value. The test itself goes on.
json result(const answer_of& a) {
  EXPECT_TRUE(a.ok) << a.text;
  return a.ok ? a.value() : json();
}

TEST_F(AssistanceHost, ConnectionStartsTheProgramAsTheRealOneIsStarted) {
  install("ready");
  // The program inherits this environment when it starts, so both variables must be set before the
  // first connection. The first is expected to be stripped and the second to come through.
  setenv("BUN_OPTIONS", "--smol", 1);
  setenv("VELM_KEPT", "yes", 1);
  reply("/assistance/connection", json_reply(connection_body));
  const auto first = connection(1);
  // Cleared as soon as the start is over, so that later tests in this process don't inherit it.
  unsetenv("BUN_OPTIONS");
  const auto r = result(first);
  EXPECT_EQ(r["status"], 200);
  EXPECT_EQ(r["contentType"], "application/json");
  const auto body = json::parse(r["body"].get<std::string>());
  // The page gets a token of its own in place of the host's csrf, and nothing else changes.
  const auto token = body["csrf"].get<std::string>();
  // The page's token has a fixed form, 64 lower-case hex digits, and so can't be mistaken for the
  // host's csrf, which is a UUID.
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(body["connected"], false);
  // The whole body is searched, not just the csrf member, so the host's own value can't slip
  // through elsewhere in the reply.
  EXPECT_EQ(r["body"].get<std::string>().find(host_csrf), std::string::npos);
  EXPECT_EQ(state_name(), "running");

  // One start line with one "\n"; the canonical folders; the arguments in order.
  const auto lines = read_text(storage() / "start-line");
  ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
  const auto start = json::parse(lines);
  // dump() writes no spaces, so an equal length, plus 1 for the line end, shows that the line had
  // none either.
  EXPECT_EQ(start.dump().size() + 1, lines.size());  // compact
  EXPECT_EQ(start["version"], 1);
  const auto capability = start["capability"].get<std::string>();
  EXPECT_EQ(capability.size(), 64u);
  // The first 45 characters of the file are compared, so what follows them in the file is no part
  // of the id that is sent.
  EXPECT_EQ(start["hostId"], read_text(storage() / "host-id").substr(0, 45));
  EXPECT_EQ(start["storageDirectory"], fs::canonical(storage()).string());
  const auto arguments = json::parse(read_text(storage() / "arguments"));
  EXPECT_EQ(arguments, json({"--no-env-file", "--no-install", fs::canonical(resource_ / "assistance" / "native-assistance.mjs").string()}));
  const auto environment = read_text(storage() / "environment");
  EXPECT_EQ(environment.find("BUN_OPTIONS="), std::string::npos);
  EXPECT_NE(environment.find("VELM_KEPT=yes"), std::string::npos);

  // The request carried the capability and the id, and no body.
  const auto sent = requests();
  // Exactly one request is expected: starting the program sends no extra one of its own. The check
  // also guards the indexing below.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "GET");
  EXPECT_EQ(sent[0]["path"], "/assistance/connection");
  EXPECT_EQ(sent[0]["headers"]["x-velm-native-capability"], capability);
  EXPECT_EQ(sent[0]["headers"]["x-velm-request-id"], request_id(1));
  EXPECT_EQ(sent[0]["headers"]["accept"], "application/json");
  EXPECT_EQ(sent[0]["body"], "");

  // A POST carries the host's csrf, the origin and the JSON type.
  reply("/assistance/infer", json_reply(R"({"text":"ok"})"));
  // The page sends its own token, and the host must receive its own csrf in the header checked
  // below. The swap made in the connection reply is thus undone on the way back.
  const auto infer = result(post(2, "infer", token, R"({"model":"m"})"));
  EXPECT_EQ(infer["body"], R"({"text":"ok"})");
  const auto posted = requests().back();
  const auto host = running();
  ASSERT_TRUE(host);
  EXPECT_EQ(posted["headers"]["x-velm-assistance"], host_csrf);
  EXPECT_EQ(posted["headers"]["origin"], host->base_url);
  EXPECT_EQ(posted["headers"]["content-type"], "application/json");
  EXPECT_EQ(posted["body"], R"({"model":"m"})");

  // Nothing follows the start line on the program's input; its end is the request to stop.
  const int pid = host->pid;
  end_program();
  EXPECT_FALSE(process_alive(pid));
  // Both checks are needed: the file shows that the program saw its input end, and its empty
  // content shows that nothing came in between.
  EXPECT_TRUE(fs::exists(storage() / "input-after"));
  EXPECT_EQ(read_text(storage() / "input-after"), "");
}

// A wrong window is answered as unavailable, a bad combination of arguments as invalid, and a
// value of the wrong type or an unknown action with a message that names the argument. Optional
// members count by being there: recover is refused on infer even when it is false.
TEST_F(AssistanceHost, ArgumentsAndCallerAreCheckedFirst) {
  install("ready");
  const std::string id = request_id(1);
  // One byte past the limit, so the case fails on size alone; its other arguments are in order.
  const std::string big(va::max_request_body + 1, 'x');
  struct {
    const char* name;
    json args;
    std::string window;
    std::string code;
  } cases[] = {
      {"another window", {{"requestId", id}, {"action", "connection"}}, "other", "VELM_ASSISTANCE_HOST_UNAVAILABLE"},
      {"upper-case id", {{"requestId", "0000000A-0000-4000-8000-00000000000A"}, {"action", "connection"}}, "main", "VELM_ASSISTANCE_HOST_INVALID"},
      {"connection with csrf", {{"requestId", id}, {"action", "connection"}, {"csrf", "x"}}, "main", "VELM_ASSISTANCE_HOST_INVALID"},
      {"connection with body", {{"requestId", id}, {"action", "connection"}, {"body", "{}"}}, "main", "VELM_ASSISTANCE_HOST_INVALID"},
      {"infer with recover false", {{"requestId", id}, {"action", "infer"}, {"csrf", "x"}, {"body", "{}"}, {"recover", false}}, "main", "VELM_ASSISTANCE_HOST_INVALID"},
      {"infer without csrf", {{"requestId", id}, {"action", "infer"}, {"body", "{}"}}, "main", "VELM_ASSISTANCE_HOST_INVALID"},
      {"infer without body", {{"requestId", id}, {"action", "infer"}, {"csrf", "x"}}, "main", "VELM_ASSISTANCE_HOST_INVALID"},
      {"body one byte over", {{"requestId", id}, {"action", "infer"}, {"csrf", "x"}, {"body", big}}, "main", "VELM_ASSISTANCE_HOST_INVALID"},
      {"unknown action", {{"requestId", id}, {"action", "delete"}}, "main", "invalid args `action` for command `assistance_request`: unknown variant `delete`, expected one of `connection`, `connect`, `disconnect`, `infer`, `select`"},
      {"mistyped recover", {{"requestId", id}, {"action", "connection"}, {"recover", 1}}, "main", "invalid args `recover` for command `assistance_request`: invalid type: number, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = call("assistance_request", c.args, c.window);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, c.code);
  }
  // None of them started anything.
  EXPECT_EQ(state_name(), "idle");
  EXPECT_FALSE(fs::exists(storage() / "start-line"));
}

TEST_F(AssistanceHost, FailedStartsEndTheSlotAndWaitForRecover) {
  // No runtime in the program folder.
  fs::create_directories(resource_ / "assistance");
  write_text(resource_ / "assistance" / "native-assistance.mjs", "ready\n");
  make_state();
  EXPECT_EQ(connection(1).text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  std::chrono::steady_clock::time_point retry_at;
  {
    // The slot is shared with the threads that run the commands, so its state is read under its
    // lock. retry_at is copied out because the state can change once the lock is released.
    std::lock_guard guard(state_->slot->lock);
    const auto* ended = std::get_if<va::host_state::Ended>(&state_->slot->state);
    ASSERT_TRUE(ended);
    retry_at = ended->retry_at;
  }
  // The runtime comes; still nothing starts within the second, nor without recover.
  fs::copy_file(VELM_FAKE_PROGRAM, resource_ / "assistance" / "bun.exe");
  reply("/assistance/connection", json_reply(connection_body));
  const auto early = connection(2, true);
  // The clock is read after the call. If the time is still before retry_at, the whole call fell
  // within the wait and had to be refused; on a slow machine it may not have, and then nothing is
  // claimed.
  if (std::chrono::steady_clock::now() < retry_at) {
    EXPECT_EQ(early.text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
    EXPECT_FALSE(fs::exists(storage() / "start-line"));
  }
  ASSERT_TRUE(wait_for([&] { return std::chrono::steady_clock::now() >= retry_at; }, 5s));
  // The wait is over, but a connection without recover still may not start the program again. Both
  // conditions are needed, as the last call shows.
  EXPECT_EQ(connection(3).text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  // A request other than a connection never starts one.
  EXPECT_EQ(post(4, "infer", std::string(64, 'a'), "{}").text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  EXPECT_FALSE(fs::exists(storage() / "start-line"));
  EXPECT_TRUE(connection(5, true).ok);
  // The refused attempts neither started a program nor pushed the waiting time further out.
  EXPECT_EQ(starts(), 1u);
}

// Each case spoils one thing, either the line the program answers with or a file or folder the
// start depends on. The page gets the same code for all of them, and the slot must come to rest as
// ended, not stay in the middle of a start.
TEST_F(AssistanceHost, BadProgramFilesAndReadyLinesEndTheStart) {
  struct {
    const char* name;
    std::string script;
    // Runs after install(), so it changes a setup that would otherwise start. An empty function
    // means that the script alone is the fault.
    std::function<void(assistance_fixture&)> damage;
  } cases[] = {
      {"port 0", R"(line {"version":1,"port":0})", {}},
      {"version 2", R"(line {"version":2,"port":PORT})", {}},
      {"an extra member", R"(line {"version":1,"port":PORT,"x":1})", {}},
      {"1025 bytes", "line " + std::string(1025, ' '), {}},
      {"the program exits", "exit", {}},
      {"a linked runtime",
       "ready",
       [](assistance_fixture& f) {
         // The link leads to a working runtime, so the refusal comes from its being a link and not
         // from what it points to.
         fs::rename(f.resource_ / "assistance" / "bun.exe", f.root_ / "bun.exe");
         fs::create_symlink(f.root_ / "bun.exe", f.resource_ / "assistance" / "bun.exe");
       }},
      {"a linked program folder",
       "ready",
       [](assistance_fixture& f) {
         fs::rename(f.resource_ / "assistance", f.root_ / "real");
         fs::create_directory_symlink(f.root_ / "real", f.resource_ / "assistance");
       }},
      {"an empty script", "ready", [](assistance_fixture& f) { write_text(f.resource_ / "assistance" / "native-assistance.mjs", ""); }},
      {"a runtime over 512 MiB",
       "ready",
       [](assistance_fixture& f) {
         const auto path = f.resource_ / "assistance" / "bun.exe";
         fs::resize_file(path, va::max_runtime_bytes + 1);  // sparse
       }},
      {"a damaged host id", "ready", [](assistance_fixture& f) { write_text(f.storage() / "host-id", "urn:uuid:x\n"); }},
      {"a relative data folder", "ready", [](assistance_fixture& f) { f.data_ = "relative/data"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // Links, oversized files and damaged ids from the case before must not reach the next one, so
    // the folders are removed and built again.
    fs::remove_all(resource_, ignored);
    fs::remove_all(root_ / "real", ignored);
    fs::remove_all(root_ / "data", ignored);
    data_ = root_ / "data" / "app.velm.writer";
    install(c.script);
    reply("/assistance/connection", json_reply(connection_body));
    if (c.damage) {
      c.damage(*this);
      // The state is made again after the damage because a case may have changed data_ itself.
      make_state();
    }
    EXPECT_EQ(connection(1).text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
    EXPECT_EQ(state_name(), "ended");
  }
  // The control: the same table's good line, with a carriage return, starts.
  std::error_code ignored;
  fs::remove_all(resource_, ignored);
  fs::remove_all(root_ / "data", ignored);
  // The last case left data_ relative, which would make the control fail for the wrong reason.
  data_ = root_ / "data" / "app.velm.writer";
  install("line {\"version\":1,\"port\":PORT}\r");
  reply("/assistance/connection", json_reply(connection_body));
  EXPECT_TRUE(connection(1).ok);
  // The limit itself passes the size check; one byte more does not (sparse files).
  const auto sparse = root_ / "sparse.exe";
  // The file must exist before resize_file can stretch it.
  write_text(sparse, "x");
  fs::resize_file(sparse, va::max_runtime_bytes);
  EXPECT_TRUE(velm::platform::real_file(sparse.string(), 1, va::max_runtime_bytes));
  fs::resize_file(sparse, va::max_runtime_bytes + 1);
  EXPECT_FALSE(velm::platform::real_file(sparse.string(), 1, va::max_runtime_bytes));
}

TEST_F(AssistanceHost, TwoConnectionsShareOneStart) {
  install("ready");
  reply("/assistance/connection", json_reply(connection_body));
  // Both calls are under way before either result is awaited. Whichever comes first starts the
  // program, and the other has to share that start instead of making a second one or being
  // refused.
  auto a = call_async("assistance_request", {{"requestId", request_id(1)}, {"action", "connection"}});
  auto b = call_async("assistance_request", {{"requestId", request_id(2)}, {"action", "connection"}});
  const auto first = a.get(), second = b.get();
  ASSERT_TRUE(first.ok && second.ok) << first.text << second.text;
  EXPECT_EQ(starts(), 1u);
  // The same host csrf gives the same native token.
  EXPECT_EQ(token_of(first), token_of(second));
}

TEST_F(AssistanceHost, CancelBeforeReadyKillsTheChild) {
  install("");  // never answers Ready
  auto pending = call_async("assistance_request", {{"requestId", request_id(1)}, {"action", "connection"}});
  // The start line shows that the child is running and has its input, so the cancel reaches a
  // start in progress and not a request that has yet to begin.
  ASSERT_TRUE(wait_for([&] { return fs::exists(storage() / "start-line"); }));
  const auto cancelled = call("assistance_cancel", {{"requestId", request_id(1)}});
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.text, "null");
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  // The cancelled request gets the same answer as a failed start. The cancel command itself
  // succeeds with null.
  EXPECT_EQ(pending.get().text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  // The request may be answered a little before the slot changes, so the state is polled.
  EXPECT_TRUE(wait_for([&] { return state_name() == "ended"; }, 5s));
}

TEST_F(AssistanceHost, RepliesAreCheckedByTypeAndSize) {
  // The two quotes that make it a JSON string count too, so the first case is exactly at the cap
  // and one more letter goes over it. The lying length 8388609 and the chunk size 800001 in hex
  // are the same number, 8 MiB plus one.
  const std::string big_text(va::infer_reply_cap - 2, 'a');
  struct {
    const char* name;
    std::string reply;
    std::string code;  // empty: accepted
    // A reply that breaks the size, the encoding or the exchange itself ends the host. A complete
    // reply of the wrong content type is refused alone, and the host goes on.
    bool host_survives;
  } cases[] = {
      {"exactly the cap", json_reply("\"" + big_text + "\""), "", true},
      {"one byte over", json_reply("\"" + big_text + "a\""), "VELM_ASSISTANCE_HOST_INVALID", false},
      {"a lying length", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 8388609\r\n\r\n{}", "VELM_ASSISTANCE_HOST_INVALID", false},
      {"chunked past the cap",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n800001\r\n" +
           std::string(0x800001, 'a') + "\r\n0\r\n\r\n",
       "VELM_ASSISTANCE_HOST_INVALID", false},
      {"bad UTF-8", json_reply("\"\xC3\x28\""), "VELM_ASSISTANCE_HOST_INVALID", false},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 10\r\n\r\n{}", "VELM_ASSISTANCE_HOST_INVALID", false},
      {"a spaced charset", json_reply("{}", "application/json; charset=utf-8"), "VELM_ASSISTANCE_HOST_INVALID", true},
      {"text/plain", json_reply("{}", "text/plain"), "VELM_ASSISTANCE_HOST_INVALID", true},
      {"the charset form", json_reply("{}", "application/json;charset=utf-8"), "", true},
      {"no reply at all", "", "VELM_ASSISTANCE_HOST_UNAVAILABLE", false},
  };
  // The number keeps rising through all the cases, so no request id is used twice.
  unsigned n = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // A case may have ended its host, so each one begins with an empty root, a new program and a
    // new token.
    fs::remove_all(root_, ignored);
    fs::create_directories(root_);
    install("ready");
    reply("/assistance/connection", json_reply(connection_body));
    const auto token = token_of(connection(n++));
    ASSERT_FALSE(token.empty());
    // An empty file answers 404; "no reply" is a closed connection instead.
    reply("/assistance/infer", c.reply.empty() ? "HTTP/1.1" : c.reply);
    // Taken before the request, because afterwards the slot may have ended. Holding it here keeps
    // the link and the pid readable for the checks below.
    const auto host = running();
    const auto a = post(n++, "infer", token, "{}");
    if (c.code.empty()) {
      EXPECT_TRUE(a.ok) << a.text;
    } else {
      EXPECT_EQ(a.text, c.code);
    }
    EXPECT_EQ(host->link->is_ready(), c.host_survives);
    EXPECT_EQ(state_name(), c.host_survives ? "running" : "ended");
    if (!c.host_survives) {
      // The slot is marked ended before the process is sure to be gone, so its exit is polled.
      EXPECT_TRUE(wait_for([&] { return !process_alive(host->pid); }, 5s));
    }
  }
}

// The bodies are treated as text and need not be valid JSON. Each one has to survive being escaped
// into the answer and parsed out again, so the cases put quotes, backslashes and control bytes at
// the edges, between long runs and on their own.
TEST_F(AssistanceHost, InferBodiesReachThePageUnchanged) {
  install("ready");
  reply("/assistance/connection", json_reply(connection_body));
  const auto token = token_of(connection(1));
  std::string every_control;
  // Bytes 0x01 to 0x1F. The case that uses them adds the six characters of an escaped zero as
  // plain text, not a NUL byte.
  for (int c = 1; c < 0x20; ++c) every_control += static_cast<char>(c);
  const std::string long_run(100000, 'a');
  struct {
    const char* name;
    std::string body;
    bool chunked;
  } cases[] = {
      {"plain JSON", R"({"text":"bonjour"})", false},
      {"quotes and backslashes at the edges", "\\\"x\"\\", false},
      {"every control byte", every_control + "\\u0000", false},
      {"French and emoji", "{\"text\":\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\"}", false},
      {"escapes among long runs", long_run + "\"" + long_run + "\n" + long_run + "\\", false},
      {"escapes only", std::string(5000, '"'), false},
      {"chunked, without room to grow in place", long_run + std::string(3000, '\n') + long_run, true},
  };
  // Starts past 1, the id the connection used.
  unsigned n = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string raw;
    if (c.chunked) {
      char size[32];
      // Chunk sizes are written in hex: the chunked case has 100000 + 3000 + 100000 = 203000
      // bytes, sent as 318f8.
      std::snprintf(size, sizeof size, "%zx", c.body.size());
      raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) +
            "\r\n" + c.body + "\r\n0\r\n\r\n";
    } else {
      raw = json_reply(c.body);
    }
    reply("/assistance/infer", raw);
    const auto a = post(n++, "infer", token, "{}");
    ASSERT_TRUE(a.ok) << a.text.substr(0, 200);
    const auto r = a.value();
    EXPECT_EQ(r["status"], 200);
    EXPECT_EQ(r["contentType"], "application/json");
    // Compared inside EXPECT_TRUE, so that a failure doesn't print bodies of 200,000 bytes and
    // more.
    EXPECT_TRUE(r["body"].get<std::string>() == c.body);
  }
}

TEST_F(AssistanceHost, AnErrorStatusIsPassedWithoutItsBody) {
  install("ready");
  reply("/assistance/connection", json_reply(connection_body));
  const auto token = token_of(connection(1));
  reply("/assistance/select", json_reply(R"({"error":"x"})", "application/json", 409));
  const auto a = result(post(2, "select", token, "{}"));
  // The page learns the status and nothing else: the host's error text is dropped, and its content
  // type becomes null.
  EXPECT_EQ(a, json::parse(R"({"status":409,"contentType":null,"body":""})"));
  // The 404 the fake gives unknown paths, for every action.
  fs::remove(storage() / "replies" / "_assistance_select");
  for (const char* action : {"connect", "disconnect", "infer", "select"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(result(post(3, action, token, "{}"))["status"], 404);
  }
  // An error status is an ordinary answer, so even four in a row don't end the host.
  EXPECT_EQ(state_name(), "running");
}

TEST_F(AssistanceHost, NativeTokensFollowTheHostsCsrf) {
  install("ready");
  reply("/assistance/connection", json_reply(connection_body));
  const auto token = token_of(connection(1));
  // The token stays the same for as long as the host's csrf does, so a page may connect again
  // without losing the token it holds.
  EXPECT_EQ(token_of(connection(2)), token);
  // A malformed csrf is refused and the host keeps running.
  reply("/assistance/connection", json_reply(R"({"csrf":"NOT-A-UUID"})"));
  // First a csrf of the wrong form, then none at all. The select below still passes with the first
  // token, so a refused reply leaves the current one in place.
  EXPECT_EQ(connection(3).text, "VELM_ASSISTANCE_HOST_INVALID");
  reply("/assistance/connection", json_reply(R"({"connected":true})"));
  EXPECT_EQ(connection(4).text, "VELM_ASSISTANCE_HOST_INVALID");
  EXPECT_EQ(state_name(), "running");
  // Select hands out a new token; the old one no longer passes.
  reply("/assistance/select", json_reply(R"({"csrf":"22222222-2222-4333-8444-555555555555","profile":"p"})"));
  const auto selected = result(post(5, "select", token, R"({"profileId":"p"})"));
  const auto body = json::parse(selected["body"].get<std::string>());
  const auto fresh = body["csrf"].get<std::string>();
  EXPECT_NE(fresh, token);
  // The body is written anew around the replaced csrf, and the other members are carried over.
  EXPECT_EQ(selected["body"], json({{"csrf", fresh}, {"profile", "p"}}).dump());  // compact, by name
  reply("/assistance/infer", json_reply("{}"));
  EXPECT_EQ(post(6, "infer", token, "{}").text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  EXPECT_TRUE(post(7, "infer", fresh, "{}").ok);
  // Disconnect clears the token: nothing passes until a connection gives a new one.
  reply("/assistance/disconnect", json_reply("{}"));
  // The disconnect itself still passes with the token it is about to clear.
  EXPECT_EQ(result(post(8, "disconnect", fresh, "{}"))["body"], "{}");
  EXPECT_EQ(post(9, "infer", fresh, "{}").text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
}

// Each reply belongs to the link as it was when its request went out. If a late connection reply
// were accepted, it would bring back the csrf that the select has replaced and make the page's new
// token useless.
TEST_F(AssistanceHost, AReplyOvertakenByASelectIsRefused) {
  install("ready");
  reply("/assistance/connection", json_reply(connection_body));
  const auto token = token_of(connection(1));
  // A connection whose reply (with the old csrf) comes back only after a select changed the link.
  reply("/assistance/connection", "WAIT\n" + json_reply(connection_body));
  auto late = call_async("assistance_request", {{"requestId", request_id(2)}, {"action", "connection"}});
  // The fake must already hold the connection before the select is sent, or the two could arrive
  // the other way round and nothing would be overtaken.
  ASSERT_TRUE(wait_for([&] { return fs::exists(storage() / "held"); }));
  reply("/assistance/select", json_reply(R"({"csrf":"22222222-2222-4333-8444-555555555555"})"));
  const auto fresh = token_of(post(3, "select", token, R"({"profileId":"p"})"));
  ASSERT_FALSE(fresh.empty());
  // This file lets the held reply go. The reply is well formed, so the refusal comes from its age
  // alone.
  write_text(storage() / "release", "");
  ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(late.get().text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  // The select's token still stands; the late reply changed nothing.
  reply("/assistance/infer", json_reply("{}"));
  EXPECT_TRUE(post(4, "infer", fresh, "{}").ok);
  EXPECT_EQ(post(5, "infer", token, "{}").text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  EXPECT_EQ(state_name(), "running");
}

// The page sees a fixed address, while the real one, with its client_id and state, is stored under
// the id of the connect request and opened by a separate command.
TEST_F(AssistanceHost, SignInUrlStaysNativeAndOpensOnce) {
  install("ready");
  reply("/assistance/connection", json_reply(connection_body));
  const auto token = token_of(connection(1));
  const std::string real = std::string("https://") + account_host + "/api/accounts/authorize?client_id=c&state=s";
  // The same address with a fragment is refused, and nothing is stored for request 2, which is why
  // opening with that id fails below.
  reply("/assistance/connect", json_reply(json({{"url", real + "#f"}}).dump()));
  EXPECT_EQ(post(2, "connect", token, "{}").text, "VELM_ASSISTANCE_HOST_INVALID");
  reply("/assistance/connect", json_reply(json({{"url", real}}).dump()));
  const auto connect = result(post(3, "connect", token, "{}"));
  EXPECT_EQ(connect["body"], json({{"url", va::fixed_authorization_url(account_host)}}).dump());
  EXPECT_EQ(call("assistance_open_authorization", {{"requestId", request_id(2)}}).text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  // Opening uses the stored address up: the second try with the same id finds nothing, and the
  // list of opened addresses still holds one entry.
  EXPECT_EQ(call("assistance_open_authorization", {{"requestId", request_id(3)}}).text, "null");
  EXPECT_EQ(call("assistance_open_authorization", {{"requestId", request_id(3)}}).text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  EXPECT_EQ(opened(), std::vector<std::string>{real});
  EXPECT_EQ(call("assistance_open_authorization", {{"requestId", request_id(3)}}, "other").text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  EXPECT_EQ(call("assistance_open_authorization", {{"requestId", "x"}}).text, "VELM_ASSISTANCE_HOST_INVALID");
}

TEST_F(AssistanceHost, ACancelledConnectStoresNothing) {
  install("ready");
  reply("/assistance/connection", json_reply(connection_body));
  const auto token = token_of(connection(1));
  reply("/assistance/connect", "HOLD");
  auto pending = call_async("assistance_request", {{"requestId", request_id(2)}, {"action", "connect"}, {"csrf", token}, {"body", "{}"}});
  // The request must have reached the host before the cancel. Otherwise this would test a cancel
  // that comes ahead of its request, which has its own rules.
  ASSERT_TRUE(wait_for([&] { return read_text(storage() / "held").find("/assistance/connect") != std::string::npos; }));
  EXPECT_EQ(call("assistance_cancel", {{"requestId", request_id(2)}}).text, "null");
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(pending.get().text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  // The host was told, and the abandoned exchange was dropped.
  EXPECT_TRUE(wait_for([&] { return read_text(storage() / "dropped").find("/assistance/connect") != std::string::npos; }));
  const auto sent = requests();
  // The host is told through a request of its own, so it is looked for by path among all that were
  // sent. Its body names the cancelled request.
  const auto cancel = std::find_if(sent.begin(), sent.end(), [](const json& r) { return r["path"] == "/native/cancel"; });
  ASSERT_NE(cancel, sent.end());
  EXPECT_EQ(json::parse((*cancel)["body"].get<std::string>()), json({{"requestId", request_id(2)}}));
  EXPECT_EQ(call("assistance_open_authorization", {{"requestId", request_id(2)}}).text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  EXPECT_TRUE(opened().empty());
  // A cancel during a start ends the slot, but once the host is ready it costs just the one
  // exchange.
  EXPECT_EQ(state_name(), "running");
}

// A cancel for an unknown id is remembered and used up by the first request with that id. That
// request is refused before anything starts, so the slot stays idle, and the same id passes the
// second time.
TEST_F(AssistanceHost, ACancelAheadOfItsRequest) {
  install("ready");
  EXPECT_EQ(call("assistance_cancel", {{"requestId", request_id(1)}}).text, "null");
  EXPECT_EQ(connection(1).text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  EXPECT_EQ(state_name(), "idle");
  reply("/assistance/connection", json_reply(connection_body));
  EXPECT_TRUE(connection(1).ok);
}

TEST_F(AssistanceHost, AHostThatDiesCancelsItsRequestsAndRestartsOnRecover) {
  install("ready");
  reply("/assistance/connection", json_reply(connection_body));
  const auto token = token_of(connection(1));
  const auto host = running();
  ASSERT_TRUE(host);
  // Kept now, to be compared with the one the second start hands out.
  const auto capability = json::parse(read_text(storage() / "start-line"))["capability"];
  reply("/assistance/infer", "HOLD");
  auto bound = call_async("assistance_request", {{"requestId", request_id(2)}, {"action", "infer"}, {"csrf", token}, {"body", "{}"}});
  // The request must be waiting at the host when it is killed, so that the answer below comes from
  // the host's death and not from a refused send.
  ASSERT_TRUE(wait_for([&] { return fs::exists(storage() / "held"); }));
  ASSERT_EQ(::kill(host->pid, SIGKILL), 0);
  ASSERT_EQ(bound.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(bound.get().text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  EXPECT_EQ(state_name(), "ended");
  EXPECT_EQ(connection(3).text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  unsigned n = 10;
  // Attempts within the waiting time are refused, so the connection is repeated, each time with a
  // new id, until one gets through.
  EXPECT_TRUE(wait_for([&] { return connection(n++, true).ok; }, 5s));
  EXPECT_EQ(starts(), 2u);
  std::istringstream lines(read_text(storage() / "start-line"));
  std::string line;
  std::getline(lines, line);
  // The second read overwrites the first: each start adds a line to the file, and the second line
  // belongs to the restart.
  std::getline(lines, line);
  EXPECT_NE(json::parse(line)["capability"], capability);
}

// This host ignores the end of its input, so the orderly request to stop has no effect and it has
// to be stopped by force once stop_grace is over.
TEST_F(AssistanceHost, TheProgramsEndStopsADeafHostTwoSecondsLater) {
  install("ready\ndeaf");
  reply("/assistance/connection", json_reply(connection_body));
  ASSERT_TRUE(connection(1).ok);
  const int pid = running()->pid;
  ASSERT_TRUE(process_alive(pid));
  const auto before = std::chrono::steady_clock::now();
  end_program();
  const auto took = std::chrono::steady_clock::now() - before;
  // The lower bound shows that the host was given its full time, the upper one that the end
  // doesn't wait for it without limit.
  EXPECT_GE(took, va::stop_grace);
  EXPECT_LT(took, va::stop_grace + 3s);
  EXPECT_FALSE(process_alive(pid));
  // Unlike ended, this state is final: the connection below asks for recover and is still refused.
  EXPECT_EQ(state_name(), "unavailable");
  EXPECT_EQ(connection(2, true).text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
}

TEST_F(AssistanceHost, AHostThatEndsOnItsInputStopsAtOnce) {
  install("ready");
  reply("/assistance/connection", json_reply(connection_body));
  ASSERT_TRUE(connection(1).ok);
  const int pid = running()->pid;
  const auto before = std::chrono::steady_clock::now();
  end_program();
  // The grace time is a limit and not a fixed delay: a host that leaves by itself must not be
  // waited for any longer.
  EXPECT_LT(std::chrono::steady_clock::now() - before, va::stop_grace);
  EXPECT_FALSE(process_alive(pid));
}

// Eight exchanges stay open while there are just two workers. If a waiting request kept its
// worker, the third would never reach the host and the count of eight would never come.
TEST_F(AssistanceHost, NoWaitHoldsATaskWorker) {
  install("ready");
  reply("/assistance/connection", json_reply(connection_body));
  const auto token = token_of(connection(1));
  reply("/assistance/infer", "HOLD");
  // Eight held exchanges through the dispatcher's two workers; a ninth is refused at once.
  auto runtime = std::make_shared<velm::commands::task_runtime>(2, 2);
  velm::commands::dispatcher dispatcher({}, runtime);
  auto binding = std::make_shared<va::assistance_binding>();
  binding->bind(state_);
  va::route_assistance_commands(dispatcher, binding);
  // The dispatcher needs a host to call. This one answers each call plainly and does nothing, as
  // these commands are tested for their waiting alone.
  struct null_host final : velm::commands::command_host {
    bool has_window(std::string_view) override { return true; }
    velm::result destroy_window(std::string_view) override { return velm::result::success(); }
    void request_close(std::string_view) override {}
    std::optional<bool> fullscreen(std::string_view) override { return false; }
    velm::result set_fullscreen(std::string_view, bool) override { return velm::result::success(); }
    velm::result open_url(std::string_view) override { return velm::result::success(); }
  } host;
  std::vector<std::future<answer_of>> held;
  auto send = [&](const std::string& command, json args) {
    // The answer may come long after send() has returned, so the callback shares ownership of the
    // promise. The future is stored before dispatch, which keeps the answers in the order they
    // were sent.
    auto promise = std::make_shared<std::promise<answer_of>>();
    held.push_back(promise->get_future());
    velm::commands::command_call call{command, args.dump(), "main", "velm://localhost/",
                                      [promise](velm::commands::answer a) { promise->set_value({a.ok, a.text}); }};
    ASSERT_TRUE(dispatcher.dispatch_command(host, call));
  };
  for (unsigned n = 10; n < 18; ++n)
    send("assistance_request", {{"requestId", request_id(n)}, {"action", "infer"}, {"csrf", token}, {"body", "{}"}});
  // All eight must be registered before the ninth is sent, or it could find a free place and be
  // held as well.
  ASSERT_TRUE(wait_for([&] { return state_->registry.in_flight_count() == 8; }));
  send("assistance_request", {{"requestId", request_id(30)}, {"action", "infer"}, {"csrf", token}, {"body", "{}"}});
  ASSERT_EQ(held.back().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(held.back().get().text, "VELM_ASSISTANCE_HOST_UNAVAILABLE");
  // get() has used this future up, and the loop below may not wait on it again.
  held.pop_back();
  // The cancels pass through the same two workers, so they get through only if the held requests
  // left those free.
  for (unsigned n = 10; n < 18; ++n) send("assistance_cancel", {{"requestId", request_id(n)}});
  for (auto& f : held) {
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
    const auto a = f.get();
    // By now held has 16 entries, eight requests and eight cancels. The first kind ends as
    // unavailable and the second as null, so either text is right.
    EXPECT_TRUE(a.text == "VELM_ASSISTANCE_HOST_UNAVAILABLE" || a.text == "null") << a.text;
  }
}

}  // namespace
