// One question put to the writing assistant about the open work. The exchange freezes, when it is made,
// exactly what may leave the device; it checks the assistant's answer against that and applies the edits
// the author keeps through the Writer. It is bound to the Writer's revision of that moment: any later
// change of the work revokes it, so a proposal never lands on text other than the text it was made for.
//
//   made ──receive──▶ with proposal ──accept──▶ applying ──▶ revoked
//     │                    │  └──followUp──▶ revoked (a new exchange takes over)
//     └──── another changeId, a destroyed document or revoke() ────▶ revoked
//
// Codes: "VELM_INVALID_ASSISTANCE" (malformed request), "VELM_ASSISTANCE_LIMIT" (sizes),
// "VELM_ASSISTANCE_REVOKED" (the exchange no longer holds), "VELM_INVALID_PROPOSAL" (answer or choice).
import type { EditResult, ProposedEdit, ReferenceKind, Writer } from '../model';
import { isRecord } from '../shared/validators';
import { TextBoundaries, isFilledText, isText } from './text';

export type AssistanceTask = 'draft' | 'plot' | 'character' | 'language';
export type AssistanceLanguage = 'fr' | 'en';
export type ObservationKind = 'language' | 'continuity' | 'style';

export const ASSISTANCE_TASKS: readonly AssistanceTask[] = ['draft', 'plot', 'character', 'language'];
export const OBSERVATION_KINDS: readonly ObservationKind[] = ['language', 'continuity', 'style'];

export const INSTRUCTION_LIMIT = 4_000;
export const SELECTION_LIMIT = 100;
export const CARD_LIMIT = 50;
/** Units that may leave the device in one request: instruction, titles, chapter labels and texts. */
export const DISCLOSED_LIMIT = 64_000;
export const PART_TEXT_LIMIT = 64_000;
export const OBSERVATION_LIMIT = 40;
export const OBSERVATION_TEXT_LIMIT = 3_000;
export const PROPOSAL_EDIT_LIMIT = 100;
export const PROPOSAL_REPLACEMENT_LIMIT = 64_000;
/** Observation texts and replacements of one proposal together. */
export const PROPOSAL_TOTAL_LIMIT = 256_000;

/** A passage the author chose: a range of a scene's text, and whether edits of it may be proposed. */
export interface AssistanceSelection {
  sceneId: string;
  from: number;
  to: number;
  writable: boolean;
}

export interface ScenePart {
  readonly id: string;
  readonly kind: 'scene';
  readonly title: string;
  /** The chapter label: the season's title and " — " for an episode of a season, then the chapter's title. */
  readonly chapter: string;
  readonly text: string;
  readonly writable: boolean;
}

export interface CardPart {
  readonly id: string;
  readonly kind: ReferenceKind;
  readonly title: string;
  readonly text: string;
  readonly writable: false;
}

export type AssistancePart = ScenePart | CardPart;

export interface AssistanceObservation {
  readonly kind: ObservationKind;
  readonly partId: string;
  readonly text: string;
}

export interface AssistanceEdit {
  readonly partId: string;
  /** UTF-16 offsets into the part's text; from = to is an insertion. */
  readonly from: number;
  readonly to: number;
  readonly replacement: string;
}

export interface AssistanceProposal {
  readonly requestId: string;
  readonly observations: readonly AssistanceObservation[];
  readonly edits: readonly AssistanceEdit[];
}

/** The request as disclosed. Scene parts are "s<n>" and card parts "r<n>", n their position from 1. */
export interface AssistanceRequest {
  readonly id: string;
  readonly task: AssistanceTask;
  readonly language: AssistanceLanguage;
  readonly instruction: string;
  readonly parts: readonly AssistancePart[];
  /** On a follow-up only: the instruction and the proposal it follows. */
  readonly previousInstruction?: string;
  readonly previousResponse?: AssistanceProposal;
}

/** Where a writable scene part sits in its scene. */
interface Target {
  sceneId: string;
  from: number;
  text: string;
}

const fail = (code: string) => new Error(code);
const invalid = () => fail('VELM_INVALID_ASSISTANCE');
const limit = () => fail('VELM_ASSISTANCE_LIMIT');
const revoked = () => fail('VELM_ASSISTANCE_REVOKED');
const invalidProposal = () => fail('VELM_INVALID_PROPOSAL');

export class AssistanceExchange {
  private readonly writer: Writer;
  private frozenRequest: AssistanceRequest;
  private targets = new Map<string, Target>();
  private readonly selections: readonly AssistanceSelection[];
  private readonly cardIds: readonly string[];
  private readonly revision: number;
  private active = true;
  private applying = false;
  private proposal: AssistanceProposal | null = null;
  /** The answer the proposal was read from: only that same object is answered again. */
  private answer: unknown = undefined;
  private listeners: Array<() => void> = [];
  private readonly stopWatching: () => void;

  /**
   * Freezes the request: `selections` in order (the first the passage the author chose), then the
   * reference cards `cardIds`. Throws "VELM_INVALID_ASSISTANCE" or "VELM_ASSISTANCE_LIMIT".
   */
  constructor(
    writer: Writer,
    task: AssistanceTask,
    language: AssistanceLanguage,
    instruction: string,
    selections: readonly AssistanceSelection[],
    cardIds: readonly string[] = [],
  ) {
    if (
      !ASSISTANCE_TASKS.includes(task) ||
      (language !== 'fr' && language !== 'en') ||
      !isFilledText(instruction, INSTRUCTION_LIMIT) ||
      !Array.isArray(selections) ||
      selections.length > SELECTION_LIMIT ||
      !Array.isArray(cardIds) ||
      cardIds.length > CARD_LIMIT
    ) {
      throw invalid();
    }
    const revision = writer.changeId;
    const view = writer.work;
    const scenes = new Map<string, (typeof view.scenes)[number]>();
    for (const scene of view.scenes) if (!scene.trashed && !scenes.has(scene.id)) scenes.set(scene.id, scene);
    const cards = new Map(view.references.filter((card) => !card.archived).map((card) => [card.id, card]));

    let total = instruction.length;
    const parts: AssistancePart[] = [];
    const copiedSelections: AssistanceSelection[] = [];
    const chosen = new Set<string>();
    for (const selection of selections as readonly unknown[]) {
      if (!isRecord(selection)) throw invalid();
      const { sceneId, from, to, writable } = selection;
      const scene = typeof sceneId === 'string' ? scenes.get(sceneId) : undefined;
      if (!scene || chosen.has(scene.id) || typeof writable !== 'boolean') throw invalid();
      if (!Number.isSafeInteger(from) || !Number.isSafeInteger(to)) throw invalid();
      const start = from as number;
      const end = to as number;
      if (end < start || end - start > PART_TEXT_LIMIT) throw invalid();
      const boundaries = new TextBoundaries(scene.text.toString());
      if (!boundaries.has(start) || !boundaries.has(end)) throw invalid();
      const text = boundaries.text.slice(start, end);
      if (!isText(text, PART_TEXT_LIMIT)) throw invalid();
      total += text.length + scene.title.length + scene.chapterTitle.length;
      if (total > DISCLOSED_LIMIT) throw limit();
      chosen.add(scene.id);
      const id = `s${parts.length + 1}`;
      parts.push(Object.freeze({ id, kind: 'scene', title: scene.title, chapter: scene.chapterTitle, text, writable }));
      if (writable) this.targets.set(id, { sceneId: scene.id, from: start, text });
      copiedSelections.push(Object.freeze({ sceneId: scene.id, from: start, to: end, writable }));
    }
    const copiedCards: string[] = [];
    for (const cardId of cardIds as readonly unknown[]) {
      const card = typeof cardId === 'string' ? cards.get(cardId) : undefined;
      if (!card || copiedCards.includes(card.id)) throw invalid();
      const text = card.text.toString();
      total += text.length + card.title.length;
      if (total > DISCLOSED_LIMIT) throw limit();
      if (!isText(text, PART_TEXT_LIMIT)) throw invalid();
      copiedCards.push(card.id);
      parts.push(Object.freeze({ id: `r${parts.length + 1}`, kind: card.kind, title: card.title, text, writable: false as const }));
    }
    if (parts.length === 0) throw invalid();

    this.writer = writer;
    this.revision = revision;
    this.selections = Object.freeze(copiedSelections);
    this.cardIds = Object.freeze(copiedCards);
    this.frozenRequest = Object.freeze({
      id: globalThis.crypto.randomUUID(),
      task,
      language,
      instruction,
      parts: Object.freeze(parts),
    });
    const onChange = () => {
      if (writer.changeId !== this.revision) this.revoke();
    };
    const onDestroy = () => this.revoke();
    const unsubscribe = writer.subscribe(onChange);
    writer.doc.on('destroy', onDestroy);
    this.stopWatching = () => {
      unsubscribe();
      writer.doc.off('destroy', onDestroy);
    };
    if (writer.doc.isDestroyed) this.revoke();
  }

  get request(): AssistanceRequest {
    return this.frozenRequest;
  }

  /** Not revoked, the Writer's document alive and the work unchanged since the exchange was made. */
  get available(): boolean {
    return this.active && !this.writer.doc.isDestroyed && this.writer.changeId === this.revision;
  }

  get hasProposal(): boolean {
    return this.proposal !== null;
  }

  /**
   * A new exchange about the same passages and cards with a new instruction, carrying this one's
   * instruction and proposal; this one is revoked. When the new one cannot be made this one stays.
   * Throws "VELM_ASSISTANCE_REVOKED", "VELM_INVALID_ASSISTANCE" or "VELM_ASSISTANCE_LIMIT".
   */
  followUp(instruction: string): AssistanceExchange {
    const previous = this.proposal;
    if (!this.available || this.applying || !previous) throw revoked();
    if (!isFilledText(instruction, INSTRUCTION_LIMIT)) throw invalid();
    const request = this.frozenRequest;
    let total = instruction.length + request.instruction.length;
    for (const part of request.parts) total += part.title.length + (part.kind === 'scene' ? part.chapter.length : 0) + part.text.length;
    for (const observation of previous.observations) total += observation.text.length;
    for (const edit of previous.edits) total += edit.replacement.length;
    if (total > DISCLOSED_LIMIT) throw limit();
    const next = new AssistanceExchange(this.writer, request.task, request.language, instruction, this.selections, this.cardIds);
    next.frozenRequest = Object.freeze({ ...next.frozenRequest, previousInstruction: request.instruction, previousResponse: previous });
    this.revoke();
    return next;
  }

  /** `listener` runs once, when the exchange is revoked; a revoked exchange takes no new listener. */
  subscribe(listener: () => void): () => void {
    if (!this.active) return () => undefined;
    const entry = () => listener();
    this.listeners.push(entry);
    return () => {
      this.listeners = this.listeners.filter((item) => item !== entry);
    };
  }

  /** Ends the exchange for good: its proposal is forgotten and every operation refused. */
  revoke(): void {
    if (!this.active) return;
    this.active = false;
    this.proposal = null;
    this.answer = undefined;
    this.targets = new Map();
    this.stopWatching();
    const listeners = this.listeners;
    this.listeners = [];
    for (const listener of listeners) {
      try {
        listener();
      } catch {
        // One faulty listener must not keep the others from learning of the revocation.
      }
    }
  }

  /**
   * Checks the assistant's answer and keeps it as the exchange's proposal; the same answer object
   * given again gets the same proposal. Throws "VELM_ASSISTANCE_REVOKED", "VELM_INVALID_PROPOSAL" or
   * "VELM_ASSISTANCE_LIMIT", keeping nothing of a refused answer.
   */
  receive(answer: unknown): AssistanceProposal {
    if (!this.available || this.applying) throw revoked();
    if (this.proposal) {
      if (answer === this.answer) return this.proposal;
      throw invalidProposal();
    }
    if (!isRecord(answer)) throw invalidProposal();
    // Each field is read once: what is checked is what is kept.
    const { requestId, observations, edits } = answer;
    if (
      requestId !== this.frozenRequest.id ||
      !Array.isArray(observations) ||
      observations.length > OBSERVATION_LIMIT ||
      !Array.isArray(edits) ||
      edits.length > PROPOSAL_EDIT_LIMIT
    ) {
      throw invalidProposal();
    }
    const partIds = new Set(this.frozenRequest.parts.map((part) => part.id));
    let total = 0;
    const keptObservations: AssistanceObservation[] = [];
    for (const observation of observations as unknown[]) {
      if (!isRecord(observation)) throw invalidProposal();
      const { kind, partId, text } = observation;
      if (!OBSERVATION_KINDS.includes(kind as ObservationKind) || typeof partId !== 'string' || !partIds.has(partId)) {
        throw invalidProposal();
      }
      if (!isFilledText(text, OBSERVATION_TEXT_LIMIT)) throw invalidProposal();
      total += text.length;
      keptObservations.push(Object.freeze({ kind: kind as ObservationKind, partId, text }));
    }
    const cursors = new Map<string, { boundaries: TextBoundaries; end: number }>();
    const keptEdits: AssistanceEdit[] = [];
    for (const edit of edits as unknown[]) {
      if (!isRecord(edit)) throw invalidProposal();
      const { partId, from, to, replacement } = edit;
      const target = typeof partId === 'string' ? this.targets.get(partId) : undefined;
      if (!target || !isText(replacement, PROPOSAL_REPLACEMENT_LIMIT)) throw invalidProposal();
      let cursor = cursors.get(partId as string);
      if (!cursor) cursors.set(partId as string, (cursor = { boundaries: new TextBoundaries(target.text), end: 0 }));
      if (!cursor.boundaries.has(from) || !cursor.boundaries.has(to) || to < from) throw invalidProposal();
      // An insertion ends one past its place, so a second one there, or an edit starting there, is refused.
      if (from < cursor.end) throw invalidProposal();
      cursor.end = from === to ? to + 1 : to;
      total += replacement.length;
      keptEdits.push(Object.freeze({ partId: partId as string, from, to, replacement }));
    }
    if (total > PROPOSAL_TOTAL_LIMIT) throw limit();
    this.proposal = Object.freeze({
      requestId: this.frozenRequest.id,
      observations: Object.freeze(keptObservations),
      edits: Object.freeze(keptEdits),
    });
    this.answer = answer;
    return this.proposal;
  }

  /**
   * Applies the kept edits (`indices`, every edit by default) through the Writer, which first records a
   * "manual" version labelled `label`, and answers the Writer's {count, saved}. The exchange is revoked
   * afterwards whatever happens. Refuses with "VELM_ASSISTANCE_REVOKED" or "VELM_INVALID_PROPOSAL"
   * before touching the work; passes on the Writer's failures.
   */
  async accept(label: string, indices?: readonly number[]): Promise<EditResult> {
    const proposal = this.proposal;
    if (!this.available || this.applying || !proposal) throw revoked();
    let kept: number[];
    if (indices === undefined) kept = proposal.edits.map((_, index) => index);
    else {
      if (!Array.isArray(indices) || indices.length > proposal.edits.length) throw invalidProposal();
      kept = [...indices];
      const valid = kept.every((index) => Number.isSafeInteger(index) && index >= 0 && index < proposal.edits.length);
      if (!valid || new Set(kept).size !== kept.length) throw invalidProposal();
      kept.sort((a, b) => a - b);
    }
    const edits: ProposedEdit[] = kept.map((index) => {
      const edit = proposal.edits[index];
      const target = this.targets.get(edit.partId)!;
      return {
        sceneId: target.sceneId,
        from: target.from + edit.from,
        to: target.from + edit.to,
        text: target.text.slice(edit.from, edit.to),
        replacement: edit.replacement,
      };
    });
    this.applying = true;
    try {
      return await this.writer.applyProposedEdits(edits, this.revision, label, () => this.available);
    } finally {
      this.applying = false;
      this.revoke();
    }
  }
}
