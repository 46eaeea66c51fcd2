// Every scene of the work that has signed contributions, in reading order, trash included; one chosen
// scene's contributions at a time.
import { useState } from 'preact/hooks';
import type { ContributionEntry, SceneView, Writer } from '../../../model';
import type { Language } from '../../../shared/language';
import { CopyTable } from '../../copy';
import { SelectControl } from '../../SelectControl';
import { COLLABORATION_TEXTS } from './CollaborationPanel';
import { PagedContributionList } from './ContributionList';
import { useContributionsReading } from './contributionsReading';
import './collaboration.css';

export interface WorkContributionsPanelProps {
  writer: Writer;
  language: Language;
  onPassage(entry: ContributionEntry): void;
  onScene(sceneId: string): void;
}

/** The scenes in reading order: chapter by chapter, then by their place in the chapter. */
function readingOrder(writer: Writer): SceneView[] {
  const { chapters, scenes } = writer.work;
  const rank = new Map(chapters.map((chapter, index) => [chapter, index]));
  const far = chapters.length;
  return scenes
    .map((scene, index) => ({ scene, index }))
    .sort((a, b) => (rank.get(a.scene.chapter) ?? far) - (rank.get(b.scene.chapter) ?? far) || a.index - b.index)
    .map(({ scene }) => scene);
}

export function WorkContributionsPanel({ writer, language, onPassage, onScene }: WorkContributionsPanelProps) {
  const copy = CopyTable[language];
  const texts = COLLABORATION_TEXTS[language];
  const reading = useContributionsReading(writer);
  const [picked, setPicked] = useState<string | null>(null);
  const withEntries = new Set(reading.result.entries.map((listed) => listed.entry.sceneId));
  const listed = readingOrder(writer).filter((scene) => withEntries.has(scene.id));
  const chosen = listed.find((scene) => scene.id === picked) ?? listed[0];
  const rendered = reading.revision;
  const unchanged = () => writer.changeId === rendered;

  let line: { text: string; role: 'status' | 'alert' } | null = null;
  if (reading.failed) line = { text: copy.workContributionsUnavailable, role: 'alert' };
  else if (reading.checking) line = { text: copy.signedStateChecking, role: 'status' };
  else if (listed.length === 0) line = { text: copy.noContribution, role: 'status' };

  return (
    <section class="prose-panel collaboration-panel work-contributions" tabIndex={-1} aria-label={copy.workContributions}>
      <h2 class="panel-section-title">{texts.reviewScene}</h2>
      <p>{texts.readingNote}</p>
      {line && (
        <p class="panel-feedback" role={line.role}>
          {line.text}
        </p>
      )}
      {reading.failed && (
        <button type="button" onClick={reading.retry}>
          {copy.retry}
        </button>
      )}
      {chosen ? (
        <>
          <div class="contribution-scene-choice">
            <SelectControl class="contribution-scene" aria-label={copy.contributionScene} value={chosen.id} onChange={(event) => setPicked(event.currentTarget.value)}>
              {listed.map((scene) => (
                <option key={scene.id} value={scene.id}>
                  {`${scene.chapterTitle} · ${scene.title}${scene.trashed ? ` — ${copy.trash}` : ''}`}
                </option>
              ))}
            </SelectControl>
            <button
              type="button"
              class="add-chapter read-contribution-scene"
              disabled={reading.checking || chosen.trashed}
              onClick={() => unchanged() && onScene(chosen.id)}
            >
              {copy.readContributionScene}
            </button>
          </div>
          <PagedContributionList
            owner={writer}
            result={reading.result}
            sceneId={chosen.id}
            language={language}
            checking={reading.checking}
            failed={reading.failed}
            retry={reading.retry}
            level={3}
            onPassage={chosen.trashed ? undefined : (entry) => !reading.checking && unchanged() && onPassage(entry.entry)}
          />
        </>
      ) : (
        !reading.checking &&
        !reading.failed &&
        reading.result.invalid > 0 && (
          <p class="panel-feedback" role="alert">
            {copy.invalidContribution}
          </p>
        )
      )}
      <details class="version-outline">
        <summary>{texts.about}</summary>
        <p>{copy.contributionPrivacy}</p>
      </details>
    </section>
  );
}
