// The QR code of an invitation: UTF-8 bytes behind an ECI 26 designator, level M at least, drawn at one
// pixel per module with a quiet zone of four, opaque black on white.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { correction, generate, mode } from 'lean-qr';
import { parseInvitation } from '../../../shared/channel';

const UTF8_ECI = 26;

/** Draws the symbol of `code` on `canvas`; an invalid invitation draws nothing. */
export function drawInvitation(canvas: HTMLCanvasElement, code: string): void {
  parseInvitation(code);
  const data = mode.multi(mode.eci(UTF8_ECI), mode.bytes(new TextEncoder().encode(code)));
  const symbol = generate(data, { minCorrectionLevel: correction.M, minVersion: 1, maxVersion: 40 });
  symbol.toCanvas(canvas, { on: [0, 0, 0, 255], off: [255, 255, 255, 255], pad: 4 });
}

export function InvitationQr({ code, label }: { code: string; label: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const element = canvas.current;
    if (!element) return undefined;
    try {
      drawInvitation(element, code);
    } catch {
      element.width = 0;
      element.height = 0;
    }
    return () => {
      element.width = 0;
      element.height = 0;
    };
  }, [code]);
  return <canvas ref={canvas} class="invitation-qr" role="img" aria-label={label} />;
}
