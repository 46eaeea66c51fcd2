/*
 * Checks how inline script bodies are picked out of HTML and how bytes become a hash source for a
 * policy.
 */
#include "app_context/generator/html_scripts.hpp"

#include <gtest/gtest.h>

namespace gen = velm::generator;

// A src attribute rules a script out even with spaces round the equals sign. An empty script still
// yields one empty body, while an unclosed one yields none.
TEST(HtmlScripts, FindsTheBodiesOfInlineScriptsOnly) {
  struct {
    const char* name;
    std::string html;
    std::vector<std::string> scripts;
  } cases[] = {
      {"no script", "<p>text</p>", {}},
      {"module from a file", R"(<script type="module" crossorigin src="/chunk-a.js"></script>)", {}},
      {"spaces around =", R"(<script src = "/a.js"></script>)", {}},
      {"inline", "<script>boot()</script>", {"boot()"}},
      {"inline module, upper case, body kept as is", "<SCRIPT TYPE=\"module\">\nRun();\n</SCRIPT>", {"\nRun();\n"}},
      {"data-src is not src", R"(<script data-src="x">y()</script>)", {"y()"}},
      {"two inline around a file",
       R"(<script>a()</script><script src="/b.js"></script><script type="module">c()</script>)",
       {"a()", "c()"}},
      {"not a script element", "<scripts>x</scripts><script-x>y</script-x>", {}},
      {"empty inline script", "<script></script>", {""}},
      {"unclosed", "<script>never closed", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gen::inline_scripts(c.html), c.scripts);
  }
}

TEST(HtmlScripts, HashSourcesAreStandardBase64WithFill) {
  EXPECT_EQ(gen::sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // The prefix with its opening quote is 8 characters, 32 digest bytes fill 11 groups of 4, which
  // is 44, and the closing quote adds 1.
  EXPECT_EQ(gen::sha256_source("boot()").size(), 8u + 44u + 1u);
}
