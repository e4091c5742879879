#include "kestrane/ai/ModelClient.hpp"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/AiTestSupport.hpp"
#include "fakes/FakeMessagesApi.hpp"
#include "kestrane/ai/SecretRedaction.hpp"
#include "kestrane/ai/Verdict.hpp"
#include "kestrane/ai/VerdictSchema.hpp"
#include "kestrane/model/Cancelled.hpp"
#include "kestrane/platform/HttpClient.hpp"

namespace kestrane {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

template <typename F>
ModelError modelErrorOf(F&& call) {
  try {
    call();
  } catch (const ModelError& e) {
    return e;
  }
  ADD_FAILURE() << "no ModelError";
  return ModelError::apiFailed("none");
}

std::string send(const AIBackend& backend, ReplyForm form, ModelTier tier, const std::string& prompt,
                 double timeout = 30) {
  ModelCall call;
  call.prompt = prompt;
  call.form = form;
  call.tier = tier;
  call.timeoutSeconds = timeout;
  return backend.send(call, {});
}

TEST(ModelClient, CommandLineFormsCarryTheirArgumentsAndThePromptOnlyOnStandardInput) {
  test::FakeClaude fake;
  const auto backend = ModelClient::commandLineBackend(test::fakeClaudePath(), ModelClient::processEnvironment);
  const std::string prompt = "Judge these lines.\nLine two — with ünïcode.";
  fake.reply("plain answer\n");

  EXPECT_EQ(send(*backend, ReplyForm::text, ModelTier::fast, prompt), "plain answer\n");
  EXPECT_EQ(fake.args(0),
            (std::vector<std::string>{"-p", "--output-format", "text", "--tools", "", "--model", "claude-haiku-4-5"}));
  EXPECT_EQ(fake.stdinOf(0), prompt);

  send(*backend, ReplyForm::text, ModelTier::reasoning, prompt);
  EXPECT_EQ(fake.args(1), (std::vector<std::string>{"-p", "--output-format", "text", "--tools", ""}));

  fake.reply(R"({"type":"result","result":"prose","structured_output":{"cuts":[]}})");
  EXPECT_EQ(send(*backend, ReplyForm::verdict, ModelTier::reasoning, prompt), R"({"cuts":[]})");
  EXPECT_EQ(fake.args(2),
            (std::vector<std::string>{"-p", "--output-format", "json", "--tools", "", "--no-session-persistence",
                                      "--json-schema", std::string(kVerdictSchema)}));
  EXPECT_EQ(kVerdictSchema.size(), 1391u);

  send(*backend, ReplyForm::composition, ModelTier::fast, prompt);
  EXPECT_EQ(fake.args(3),
            (std::vector<std::string>{"-p", "--output-format", "text", "--tools", "", "--no-session-persistence"}));

  for (int n = 0; n < 4; ++n) {
    for (const std::string& a : fake.args(n)) EXPECT_THAT(a, Not(HasSubstr("Judge")));
  }
  // The tool's own folder and the usual tool folders go before the inherited PATH.
  const std::string folder = std::filesystem::path(test::fakeClaudePath()).parent_path().string();
  EXPECT_THAT(fake.envOf(0), HasSubstr("PATH=" + folder + ":/opt/homebrew/bin:/usr/local/bin:"));
  EXPECT_THAT(fake.envOf(0), HasSubstr("PWD=" + std::filesystem::temp_directory_path().string()));

  // A verdict cut off at its length limit is a failure, not a verdict.
  fake.reply(R"({"type":"result","stop_reason":"max_tokens","result":"{\"cuts\":[]}"})");
  EXPECT_EQ(modelErrorOf([&] { send(*backend, ReplyForm::verdict, ModelTier::fast, prompt); }).kind(),
            ModelError::Kind::apiFailed);
}

TEST(ModelClient, ToolFailuresAreToldApart) {
  test::FakeClaude fake("fail");
  const auto backend = ModelClient::commandLineBackend(test::fakeClaudePath(), ModelClient::processEnvironment);
  fake.reply("Error: your OAuth token has expired.\n");
  auto e = modelErrorOf([&] { send(*backend, ReplyForm::text, ModelTier::fast, "p"); });
  EXPECT_EQ(e.kind(), ModelError::Kind::notSignedIn);
  EXPECT_STREQ(e.what(),
               "your Claude sign-in has expired — open a terminal, run “claude”, log in, "
               "then use Retry AI Pass or re-cut");

  fake.reply("Claude AI usage limit reached|1700000000");
  e = modelErrorOf([&] { send(*backend, ReplyForm::text, ModelTier::fast, "p"); });
  EXPECT_EQ(e.kind(), ModelError::Kind::rateLimited);
  EXPECT_THAT(e.what(), StartsWith("your Claude usage window is full — resets around "));

  fake.scenario("fail-stdout");
  fake.reply("word");
  e = modelErrorOf([&] { send(*backend, ReplyForm::text, ModelTier::fast, "p"); });
  EXPECT_EQ(e.kind(), ModelError::Kind::cliFailed);
  EXPECT_STREQ(e.what(), "claude CLI exited 2: word");

  // The classifiers on their own.
  EXPECT_FALSE(ModelClient::isAuthFailure("an oauth hiccup"));
  EXPECT_TRUE(ModelClient::isAuthFailure("Failed to authenticate. API Error: 401"));
  EXPECT_TRUE(ModelClient::isAuthFailure("please run /login"));
  EXPECT_TRUE(ModelClient::isAuthFailure("Run `claude login` first"));
  EXPECT_TRUE(ModelClient::isAuthFailure("OAuth token REVOKED"));
  EXPECT_EQ(ModelClient::rateLimitDetail("nothing to see"), std::nullopt);
  EXPECT_EQ(ModelClient::rateLimitDetail("usage limit reached|12345"), "");
  EXPECT_EQ(ModelClient::rateLimitDetail("usage limit reached"), "");
  EXPECT_EQ(ModelClient::rateLimitDetail("Rate limit hit\n\t Your limit will reset at 5pm \n|1700000000"),
            "Your limit will reset at 5pm");
  EXPECT_STREQ(ModelError::rateLimited("").what(), "your Claude usage window is full — try again when it resets");
  EXPECT_STREQ(ModelError::timedOut(599.9).what(), "Claude call timed out after 599s");
  // Control characters from the tool never reach the message.
  EXPECT_STREQ(ModelError::cliFailed(1, "bad\x1b[31m\rthing").what(), "claude CLI exited 1: bad[31mthing");
}

TEST(ModelClient, TimeOutAndStopEndTheToolAndEverythingItStarted) {
  test::FakeClaude fake("ignore-term");
  const auto backend = ModelClient::commandLineBackend(test::fakeClaudePath(), ModelClient::processEnvironment);
  const auto start = std::chrono::steady_clock::now();
  const auto e = modelErrorOf([&] { send(*backend, ReplyForm::verdict, ModelTier::fast, "p", 0.4); });
  EXPECT_EQ(e.kind(), ModelError::Kind::timedOut);
  EXPECT_STREQ(e.what(), "Claude call timed out after 0s");

  fake.scenario("grandchild");
  std::stop_source source;
  // Stops once the tool has started its grandchild.
  std::thread stopper([&source, &fake] {
    for (int i = 0; i < 1000 && !std::filesystem::exists(fake.call(1, "grandchild")); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(50ms);
    source.request_stop();
  });
  ModelCall call;
  call.prompt = "p";
  EXPECT_THROW(backend->send(call, source.get_token()), Cancelled);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  std::ifstream in(fake.call(1, "grandchild"));
  int grandchild = 0;
  in >> grandchild;
  ASSERT_GT(grandchild, 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(grandchild) + "/cmdline") &&
               !test::readFile("/proc/" + std::to_string(grandchild) + "/cmdline").empty());
}

TEST(ModelClient, EnvelopeGivesTheAnswerInside) {
  using ModelClient::unwrapCLIEnvelope;
  EXPECT_EQ(unwrapCLIEnvelope(R"({"result":"the text"})"), "the text");
  EXPECT_EQ(unwrapCLIEnvelope(R"({"structured_output":{"cuts":[1]},"result":"x"})"), R"({"cuts":[1]})");
  EXPECT_EQ(unwrapCLIEnvelope(R"({"structured_result":[1,2]})"), "[1,2]");
  EXPECT_EQ(unwrapCLIEnvelope(R"({"structured_output":"s","result":{"a":1}})"), R"({"a":1})");
  EXPECT_EQ(unwrapCLIEnvelope(R"({"structured_output":null,"result":"after an error"})"), "after an error");
  for (const char* same : {"not json", "[1,2]", R"({"result":3})", R"({"other":1})"}) {
    EXPECT_EQ(unwrapCLIEnvelope(same), same);
  }

  // The deepest verdict still comes out; anything deeper is a failed reply, refused before it is
  // read (100,000 levels used to exhaust the stack), brackets inside strings not counted.
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_EQ(unwrapCLIEnvelope(R"({"structured_output":)" + nested(32) + "}"), nested(32));
  EXPECT_EQ(unwrapCLIEnvelope(R"({"result":")" + std::string(100, '[') + R"("})"), std::string(100, '['));
  for (const std::string& deep :
       {R"({"structured_output":)" + nested(33) + "}", R"({"result":)" + nested(100000) + "}", nested(100000)}) {
    const ModelError e = modelErrorOf([&] { unwrapCLIEnvelope(deep); });
    EXPECT_EQ(e.kind(), ModelError::Kind::apiFailed);
    EXPECT_THAT(e.what(), HasSubstr("nests deeper than 32 levels"));
  }
  // Through the tool, the same reply fails the call instead of ending the program.
  test::FakeClaude fake;
  fake.reply(R"({"type":"result","structured_output":)" + nested(100000) + "}");
  const auto backend = ModelClient::commandLineBackend(test::fakeClaudePath(), ModelClient::processEnvironment);
  EXPECT_EQ(modelErrorOf([&] { send(*backend, ReplyForm::verdict, ModelTier::fast, "p"); }).kind(),
            ModelError::Kind::apiFailed);
}

TEST(ModelClient, HttpRouteSendsExactlyTheRequestAndReadsEachReply) {
  test::TempDir dir;
  test::FakeMessagesApi api(dir.path() / "api");
  const std::string key = "sk-test-key";
  api.setReply("the answer");
  EXPECT_EQ(ModelClient::runAPI(key, api.base("ok") + "/", "the prompt", "claude-haiku-4-5", 4096), "the answer");
  const auto sent = api.requests().at(0);
  EXPECT_EQ(sent["path"], "/ok/v1/messages");
  EXPECT_EQ(sent["headers"]["x-api-key"], key);
  EXPECT_EQ(sent["headers"]["anthropic-version"], "2023-06-01");
  EXPECT_EQ(sent["headers"]["content-type"], "application/json");
  EXPECT_EQ(sent["body"], nlohmann::json::parse(R"({"model":"claude-haiku-4-5","max_tokens":4096,
      "messages":[{"role":"user","content":"the prompt"}]})"));

  auto failure = [&](const std::string& scenario) {
    return modelErrorOf([&] { ModelClient::runAPI(key, api.base(scenario), "p", "m", 10); });
  };
  auto e = failure("429");
  EXPECT_EQ(e.kind(), ModelError::Kind::rateLimited);
  EXPECT_STREQ(e.what(), "your Claude usage window is full — resets in ~2 min");
  e = failure("500");
  EXPECT_EQ(std::string(e.what()), "Claude API error: HTTP 500: " + std::string(300, 'E'));
  EXPECT_STREQ(failure("shape").what(), "Claude API error: unexpected response shape");
  EXPECT_EQ(failure("malformed").kind(), ModelError::Kind::apiFailed);
  EXPECT_THAT(failure("max_tokens").what(), HasSubstr("max_tokens"));
  EXPECT_THAT(failure("redirect").what(), StartsWith("Claude API error: HTTP 302: "));
  for (const char* s : {"429", "500", "shape", "malformed", "max_tokens", "redirect", "401"}) {
    EXPECT_THAT(failure(s).what(), Not(HasSubstr(key)));
  }
  EXPECT_THROW(ModelClient::runAPI(key, "http://api.example.com", "p", "m", 10), HttpClient::TransportError);
}

// A successful reply is the model's answer as received, less only the secrets this program
// holds (as they are, in any letter case, or base64-encoded); a failure's text, which is shown
// and stored, also loses anything shaped like a credential.
TEST(ModelClient, RepliesLoseOnlyTheHeldSecretsAndFailuresEveryCredential) {
  const std::string answer =
      "<div class=\"sk-folding-cube\"></div> The bearer 2024-annual-report shows growth; "
      "Authorization: Bearer eyJhbGciOi.J9.x-y_z=";

  // The HTTP route: a gateway that quotes the key, in an error and in a reply.
  test::TempDir dir;
  test::FakeMessagesApi api(dir.path() / "api");
  const std::string key = "kx-live-0123456789abcdef";
  const auto e = modelErrorOf([&] { ModelClient::runAPI(key, api.base("echo-key"), "p", "m", 10); });
  EXPECT_THAT(e.what(), StartsWith("Claude API error: HTTP 401: "));
  EXPECT_THAT(e.what(), Not(HasSubstr(key)));
  EXPECT_THAT(e.what(), HasSubstr("key [redacted] rejected (Authorization: Bearer [redacted])"));
  api.setReply(answer);
  EXPECT_EQ(ModelClient::runAPI(key, api.base("echo-key-ok"), "p", "m", 10),
            "your key is [redacted], [redacted], Basic [redacted]; " + answer);
  EXPECT_THAT(modelErrorOf([&] { ModelClient::runAPI(key, api.base("huge"), "p", "m", 10); }).what(),
              HasSubstr("too large to read"));

  // The tool: the key of its environment, and on failure anything shaped like a key or a token.
  test::FakeClaude fake("fail");
  const std::string envKey = "env-secret-0123456789";
  const auto backend = ModelClient::commandLineBackend(
      test::fakeClaudePath(), test::environmentOf({{"PATH", "/usr/bin:/bin"}, {"ANTHROPIC_API_KEY", envKey}}));
  fake.reply("request with " + envKey +
             " failed; tried sk-ant-api03-AbCdEf012345 and\n"
             "authorization: bearer eyJhbGciOi.J9.x-y_z= before giving up");
  const auto failed = modelErrorOf([&] { send(*backend, ReplyForm::text, ModelTier::fast, "p"); });
  EXPECT_EQ(std::string(failed.what()),
            "claude CLI exited 1: request with [redacted] failed; tried [redacted] and\n"
            "authorization: bearer [redacted] before giving up");
  fake.scenario("reply");
  // "env-secret-0123456789" upper-cased, and base64 of "me:" + it and of "x" + it.
  fake.reply("ENV-SECRET-0123456789 / Basic bWU6ZW52LXNlY3JldC0wMTIzNDU2Nzg5 / eGVudi1zZWNyZXQtMDEyMzQ1Njc4OQ==\n" +
             answer);
  EXPECT_EQ(send(*backend, ReplyForm::composition, ModelTier::fast, "p"),
            "[redacted] / Basic [redacted] / [redacted]\n" + answer);
  fake.scenario("huge");
  EXPECT_THAT(modelErrorOf([&] { send(*backend, ReplyForm::composition, ModelTier::fast, "p"); }).what(),
              HasSubstr("too large to read"));

  // A verdict is decoded again when it is read: a held secret spelled with JSON escapes, in the
  // tool's envelope or in the verdict inside it, is gone from what is read; an escaped
  // backslash stays what it is.
  fake.scenario("reply");
  fake.reply(
      R"J({"type":"result","result":"{\"cuts\":[{\"index\":1,\"category\":\"flub\",\"reason\":\"\\u0065nv-secret-0123456789\"}],)J"
      R"J(\"findings\":[{\"kind\":\"k\",\"detail\":\"\u0065nv-secret-0123456789, \\\\u0065 as written\"}]}"})J");
  const Adjudicator::Verdict viaTool = Adjudicator::parse(send(*backend, ReplyForm::verdict, ModelTier::fast, "p"));
  EXPECT_EQ(viaTool.cuts.at(0).reason, "[redacted]");
  EXPECT_EQ(viaTool.findings.value().at(0).detail, "[redacted], \\u0065 as written");
  api.setReply(R"({"cuts":[],"findings":[{"kind":"k","detail":"\u006bx-live-0123456789abcdef"}]})");
  const auto viaAPI = ModelClient::apiBackend(key, api.base("ok"));
  EXPECT_EQ(Adjudicator::parse(send(*viaAPI, ReplyForm::verdict, ModelTier::fast, "p")).findings.value().at(0).detail,
            "[redacted]");

  // Words that merely look a little like credentials stay as they are, even in a failure.
  const std::vector<std::string> secrets = {"short", envKey};
  for (const std::string& text :
       {std::string("a short note"), std::string("the task-0123456789 ran"), std::string("sk-abc is not a key"),
        std::string("unbearable weather"), std::string("bearer of certificates, Bearer")}) {
    EXPECT_EQ(SecretRedaction::redact(text, secrets), text);
  }
}

TEST(ModelClient, DetectionPrefersTheToolThenATrimmedKey) {
  test::TempDir home;
  ::unsetenv("ANTHROPIC_API_KEY");
  test::TempDir api;
  test::FakeMessagesApi fakeApi(api.path());
  const std::string emptyPath = (home.path() / "nothing").string();
  std::filesystem::create_directories(emptyPath);

  // No tool, an empty key: nothing.
  EXPECT_EQ(ModelClient::findBackend(
                test::environmentOf({{"HOME", home.path().string()}, {"PATH", emptyPath}, {"ANTHROPIC_API_KEY", ""}})),
            nullptr);
  // A key holding a control character counts as absent.
  EXPECT_EQ(ModelClient::findBackend(test::environmentOf(
                {{"HOME", home.path().string()}, {"PATH", emptyPath}, {"ANTHROPIC_API_KEY", "sk\x01key"}})),
            nullptr);
  // A key with blanks around it is sent trimmed, to the configured base address.
  auto backend = ModelClient::findBackend(test::environmentOf({{"HOME", home.path().string()},
                                                               {"PATH", emptyPath},
                                                               {"ANTHROPIC_API_KEY", "  sk-live \n"},
                                                               {"ANTHROPIC_BASE_URL", fakeApi.base()}}));
  ASSERT_NE(backend, nullptr);
  send(*backend, ReplyForm::text, ModelTier::fast, "hi");
  EXPECT_EQ(fakeApi.requests().at(0)["headers"]["x-api-key"], "sk-live");
  EXPECT_EQ(fakeApi.requests().at(0)["body"]["model"], "claude-haiku-4-5");

  // A tool on PATH wins over the key.
  const auto bin = home.path() / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(test::fakeClaudePath(), bin / "claude");
  test::FakeClaude fake;
  fake.reply("from the tool");
  backend = ModelClient::findBackend(test::environmentOf(
      {{"HOME", home.path().string()}, {"PATH", bin.string() + ":/usr/bin:/bin"}, {"ANTHROPIC_API_KEY", "sk-live"}}));
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(send(*backend, ReplyForm::text, ModelTier::fast, "hi"), "from the tool");
  EXPECT_THAT(fake.envOf(0), HasSubstr("ANTHROPIC_API_KEY=<unset>"));

  // A tool in the home folder's usual place is found first.
  std::filesystem::create_directories(home.path() / ".local/bin");
  std::filesystem::create_symlink(test::fakeClaudePath(), home.path() / ".local/bin/claude");
  fake.reply("from home");
  backend = ModelClient::findBackend(
      test::environmentOf({{"HOME", home.path().string()}, {"PATH", emptyPath + ":/usr/bin:/bin"}}));
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(send(*backend, ReplyForm::text, ModelTier::fast, "hi"), "from home");
}

}  // namespace
}  // namespace kestrane
