// Test page for the collaboration panels: a Writer over a real journal in IndexedDB with three scenes,
// one panel at a time, a presence channel that sends nowhere, and hooks that sign, edit, trash and
// select a passage as the main view would.
import { render } from 'preact';
import '../../src/ui/styles.css';
import { Writer } from '../../src/model/writer';
import { openJournal } from '../../src/model/journal';
import { initializeWork } from '../../src/model/work';
import { createScene, setSceneTrashed, type ContributionEntry, type ContributionKind, type PassageAnchor } from '../../src/model';
import { PresenceChannel } from '../../src/sync/presence';
import { CollaborationPanel, type CollaborationMode } from '../../src/ui/panels/collaboration/CollaborationPanel';
import { WorkContributionsPanel } from '../../src/ui/panels/collaboration/WorkContributionsPanel';
import { TimelinePanel } from '../../src/ui/panels/timeline/TimelinePanel';
import type { Language } from '../../src/ui/preferences';

const query = new URLSearchParams(location.search);
const language: Language = query.get('language') === 'en' ? 'en' : 'fr';

const writer = await Writer.open(await openJournal(`velm-work-collaboration-${crypto.randomUUID()}`), (doc) => {
  initializeWork(doc, 'Essai', 'Chapitre I', 'Le port');
});
createScene(writer.doc, 'La digue', 'Chapitre I');
createScene(writer.doc, 'Le phare', 'Chapitre I');
const scenes = () => writer.work.scenes;
scenes()[0].text.insert(0, 'La mer montait sur la digue.');
scenes()[1].text.insert(0, 'Le vent tournait.');
scenes()[2].text.insert(0, 'Une lumière.');

type View = 'panel' | 'work' | 'timeline';
let view: View = 'panel';
let mode: CollaborationMode = 'all';
let sceneIndex = 0;
let name = '';
let presence: PresenceChannel | undefined = new PresenceChannel(writer.doc, () => undefined);
let selection: { from: number; to: number } | null = null;
const errors: string[] = [];
const passages: string[] = [];
const opened: string[] = [];
let failReadings = 0;

// Fails the next `failReadings` readings of the contributions, as a change during one would.
const read = writer.contributions.bind(writer);
writer.contributions = (signal?: AbortSignal) => {
  if (failReadings === 0) return read(signal);
  failReadings -= 1;
  return Promise.reject(new Error('VELM_CHANGED_DURING_CONTRIBUTION'));
};

const draw = () => {
  const sceneId = scenes()[sceneIndex]?.id;
  render(
    <div class="panel">
      {view === 'panel' && (
        <CollaborationPanel
          writer={writer}
          presence={presence}
          sceneId={sceneId}
          name={name}
          onNameChange={(value) => {
            name = value;
            draw();
          }}
          linked={false}
          language={language}
          onError={(text) => errors.push(text)}
          capture={(): PassageAnchor | null => {
            if (!selection) return null;
            try {
              return writer.passage(sceneId, selection.from, selection.to);
            } catch {
              return null;
            }
          }}
          onPassage={(entry: ContributionEntry) => passages.push(entry.id)}
          mode={mode}
        />
      )}
      {view === 'work' && (
        <WorkContributionsPanel writer={writer} language={language} onPassage={(entry) => passages.push(entry.id)} onScene={(id) => opened.push(id)} />
      )}
      {view === 'timeline' && <TimelinePanel writer={writer} sceneId={sceneId} sceneTitle={scenes()[sceneIndex].title} language={language} />}
    </div>,
    document.getElementById('app')!,
  );
};

Object.assign(globalThis, {
  velmCollaborationTest: {
    show(next: View, nextMode: CollaborationMode = 'all', scene = 0) {
      view = next;
      mode = nextMode;
      sceneIndex = scene;
      draw();
    },
    dropPresence() {
      presence?.close();
      presence = undefined;
      draw();
    },
    /** Signs `count` contributions on a scene, the first signed first. */
    async sign(scene: number, count: number, kind: ContributionKind = 'contribution', body = 'Note', anchor?: { from: number; to: number }) {
      const id = scenes()[scene].id;
      const passage = anchor && writer.passage(id, anchor.from, anchor.to);
      for (let i = 0; i < count; i += 1) {
        await writer.contribute(id, passage ? 'comment' : kind, 'Anne', count > 1 ? `${body} ${i + 1}` : body, passage);
      }
    },
    select(from: number, to: number) {
      selection = { from, to };
    },
    /** Replaces the text from..to of a scene, as a co-author's edit would. */
    edit(scene: number, from: number, to: number, text: string) {
      const target = scenes()[scene].text;
      writer.doc.transact(() => {
        target.delete(from, to - from);
        target.insert(from, text);
      });
    },
    trash(scene: number) {
      setSceneTrashed(writer.doc, scenes()[scene].id, true);
    },
    failNextReadings(count: number) {
      failReadings = count;
    },
    sceneIds: () => scenes().map((scene) => scene.id),
    count: () => writer.doc.getMap('contributions').size,
    errors: () => errors.splice(0),
    passages: () => passages.splice(0),
    opened: () => opened.splice(0),
    async checkpoint() {
      await writer.checkpoint('manual');
    },
  },
});

draw();
document.body.dataset.ready = 'true';
