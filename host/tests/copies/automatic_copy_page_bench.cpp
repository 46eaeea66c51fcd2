// Automatic copy benchmark in the desktop build (make bench, under Xvfb): the page-side steps of one
// 32 MiB copy in WebKitGTK, each timed with the longest main-thread task it caused: sealing with
// AES-GCM, the SHA-256 of the copy, the base64url text built one slice per task as the copies adapter
// builds it, and the copy_write call that hands the text to the host. The reference row is the same
// text built in one task. Prints rows "name figure unit ratio".
#include <cstdio>

#include "desktop_driver.hpp"

using namespace velm::test;

namespace {

void row(const char* name, double figure, const char* unit, double ratio) {
  std::printf("%-48s %14.1f %-8s %.2f\n", name, figure, unit, ratio);
}

// Runs `step` (an async function body on `bytes`) while a message loop measures the longest task.
const std::string measure =
    "const watch = () => { const c = new MessageChannel(); let longest = 0, sent = performance.now(), on = true;"
    "  c.port1.onmessage = () => { const now = performance.now(); longest = Math.max(longest, now - sent);"
    "    if (on) { sent = now; c.port2.postMessage(0); } };"
    "  c.port2.postMessage(0); return () => { on = false; c.port1.close(); return longest; }; };"
    "const next = () => new Promise((r) => setTimeout(r, 0));"
    "const timed = async (step) => { const stop = watch(); const start = performance.now(); await step();"
    "  const took = performance.now() - start; await next(); return { took, longest: stop() }; };";

const std::string steps =
    "const size = 33554432; const bytes = new Uint8Array(size); for (let i = 0; i < size; i += 4096) bytes[i] = i & 255;"
    "const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt']);"
    "const slice = (part) => { if (typeof part.toBase64 === 'function') return part.toBase64({ alphabet: 'base64url', omitPadding: true });"
    "  let b = ''; for (let i = 0; i < part.length; i += 8192) b += String.fromCharCode.apply(null, part.subarray(i, i + 8192));"
    "  return btoa(b).replace(/\\+/g, '-').replace(/\\//g, '_').replace(/=+$/, ''); };"
    "let text = '';"
    "const seal = await timed(() => crypto.subtle.encrypt({ name: 'AES-GCM', iv: new Uint8Array(12) }, key, bytes));"
    "const hash = await timed(() => crypto.subtle.digest('SHA-256', bytes));"
    "const sliced = await timed(async () => { const parts = []; for (let s = 0; s < size; s += 393216) {"
    "  if (s > 0) await new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => { c.port1.close(); r(); }; c.port2.postMessage(0); });"
    "  parts.push(slice(bytes.subarray(s, s + 393216))); } text = parts.join(''); });"
    "const whole = await timed(async () => { let b = ''; for (let i = 0; i < size; i += 8192) b += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));"
    "  btoa(b); });"
    "const call = await timed(() => __VELM_INVOKE__('copy_write', { id: 'ab'.repeat(32), requestId: crypto.randomUUID(), slot: 0, ciphertext: text }).catch(() => undefined));"
    "return { seal, hash, sliced, whole, call };";

}  // namespace

int main() {
  try {
    profile p;
    host h(p);
    h.start();
    const json r = h.eval(measure + steps, 600s);
    if (!r.contains("seal")) {
      std::fprintf(stderr, "automatic copy page bench: %s\n", r.dump().c_str());
      return 1;
    }
    const auto longest = [&](const char* step) { return r[step]["longest"].get<double>(); };
    row("automatic copy seal longest task (webkit)", longest("seal"), "ms", longest("seal") / 100);
    row("automatic copy hash longest task (webkit)", longest("hash"), "ms", longest("hash") / 100);
    row("automatic copy one-task base64 (webkit)", r["whole"]["took"].get<double>(), "ms", r["whole"]["took"].get<double>() / 100);
    row("automatic copy sliced base64 longest (webkit)", longest("sliced"), "ms", longest("sliced") / 100);
    row("automatic copy copy_write call longest (webkit)", longest("call"), "ms", longest("call") / 100);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "automatic copy page bench: %s\n", e.what());
    return 1;
  }
  end_descendants();
  return 0;
}
