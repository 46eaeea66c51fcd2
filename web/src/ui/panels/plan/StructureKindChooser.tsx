// The choice between chapters, a series and a mini-series. Each switch first keeps a moment of the
// work, so the outline before it can always be read again.
import { useEffect, useRef, useState } from 'preact/hooks';
import { setStructureKind, type StructureKind, type Writer } from '../../../model';
import type { Language } from '../../../shared/language';
import { CopyTable } from '../../copy';

export interface StructureKindChooserProps {
  writer: Writer;
  language: Language;
  onError(text: string): void;
}

const KINDS: readonly StructureKind[] = ['chapters', 'series', 'mini-series'];

export function StructureKindChooser({ writer, language, onError }: StructureKindChooserProps) {
  const copy = CopyTable[language];
  const [running, setRunning] = useState(false);
  const shown = useRef(true);
  const busy = useRef(false);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  const current: StructureKind = writer.work.series?.kind ?? 'chapters';

  const choose = async (kind: StructureKind) => {
    if (busy.current || kind === current) return;
    busy.current = true;
    setRunning(true);
    const noted = writer.changeId;
    try {
      await writer.checkpoint('manual', copy.structure);
      if (!shown.current || writer.changeId !== noted) throw new Error('VELM_CHANGED_DURING_STRUCTURE');
      setStructureKind(writer.doc, kind, copy.initialSeason);
      await writer.flush();
      if (writer.state !== 'saved') throw writer.error ?? new Error('VELM_WORK_NOT_SAVED');
    } catch {
      if (shown.current) onError(copy.structureFailed);
    } finally {
      busy.current = false;
      if (shown.current) setRunning(false);
    }
  };

  return (
    <fieldset class="series-settings">
      <legend>{copy.structure}</legend>
      <div class="choices">
        {KINDS.map((kind) => (
          <button
            type="button"
            key={kind}
            aria-pressed={kind === current ? 'true' : 'false'}
            disabled={running}
            onClick={() => void choose(kind)}
          >
            {copy.structureKinds[kind]}
          </button>
        ))}
      </div>
      <p class="panel-feedback">{copy.structureNote}</p>
    </fieldset>
  );
}
