// What the bench pages share to see how long the main thread was held.

/** The longest delay of a message the main thread posts to itself, in a loop, until stopped. */
export function responsiveness() {
  const channel = new MessageChannel();
  let longest = 0;
  let sent = performance.now();
  let running = true;
  channel.port1.onmessage = () => {
    const now = performance.now();
    longest = Math.max(longest, now - sent);
    if (!running) return;
    sent = now;
    channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
  return () => {
    running = false;
    channel.port1.close();
    return longest;
  };
}
