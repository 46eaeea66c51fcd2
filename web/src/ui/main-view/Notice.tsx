export interface NoticeProps {
  text: string;
  closeLabel: string;
  onClose(): void;
}

/** The one notice of the main view: the latest failure or message handed to it. */
export function Notice({ text, closeLabel, onClose }: NoticeProps) {
  if (text === '') return null;
  return (
    <div class="notice" role="alert">
      <p class="notice-text">{text}</p>
      <button type="button" class="notice-close" aria-label={closeLabel} onClick={() => onClose()}>
        ×
      </button>
    </div>
  );
}
