// The stand-in desktop host of the automatic copies bench: decodes a copy's base64url and answers its
// digest and length, away from the page's thread.
onmessage = async (event: MessageEvent<string>) => {
  const binary = atob(event.data.replace(/-/g, '+').replace(/_/g, '/'));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  postMessage({ sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join(''), bytes: bytes.length });
};
