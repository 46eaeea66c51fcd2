// What the typing bench pages share: from a key's time stamp to the end of the next frame's paint, and
// the key's own work (its input task, then the next frame from its first callback to the end of its
// style and layout, the wait for the frame left out).

export interface Latency {
  /// From the key's time stamp to the end of the next frame's paint.
  paint: number;
  /// The key's own work: its input task (the editor reads the typed text in it), then the next frame
  /// from its first callback to the end of its style and layout; the wait for the frame is left out.
  work: number;
}

/** Listens to every key of the page; `arm` before the driver sends a key, `latency` answers it. */
export function keyPaint() {
  let keyAt = 0;
  let inputDone = 0;
  let frameStart = 0;
  let frameReady = 0;
  let waiting: ((latency: Latency) => void) | undefined;
  let armed: Promise<Latency> | undefined;
  const channel = new MessageChannel();

  // Asked for at the key, this frame callback runs before the editor's own.
  document.addEventListener(
    'keydown',
    (event) => {
      keyAt = event.timeStamp;
      requestAnimationFrame(() => (frameStart = performance.now()));
    },
    true,
  );
  // Queued after the editor's reading of the typed text in the same task, this one asks for a frame
  // callback after the editor's measure; it brings style and layout up to date, and the message it posts
  // arrives once the frame has been painted.
  window.addEventListener('input', () =>
    queueMicrotask(() => {
      inputDone = performance.now();
      requestAnimationFrame(() => {
        void document.documentElement.getBoundingClientRect();
        frameReady = performance.now();
        channel.port2.postMessage(0);
      });
    }),
  );
  channel.port1.onmessage = () => {
    const painted = performance.now();
    const resolve = waiting;
    waiting = undefined;
    resolve?.({ paint: painted - keyAt, work: inputDone - keyAt + (frameReady - frameStart) });
  };
  return {
    /// Prepares for the key the driver is about to press; `latency` then answers it.
    arm() {
      armed = new Promise((resolve) => (waiting = resolve));
    },
    latency(): Promise<Latency> {
      const timeout = new Promise<never>((_, reject) => setTimeout(() => reject(new Error('The key reached no paint.')), 5000));
      return Promise.race([armed ?? Promise.reject(new Error('Not armed.')), timeout]);
    },
  };
}
