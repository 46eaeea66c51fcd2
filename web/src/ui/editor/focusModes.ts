import { Facet, RangeSetBuilder, type Extension } from '@codemirror/state';
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from '@codemirror/view';
import type { Focus } from '../preferences';

const focusModeFacet = Facet.define<Focus, Focus>({
  combine: (values) => values[values.length - 1] ?? 'all',
});

const dimmed: Readonly<Record<Exclude<Focus, 'all'>, Decoration>> = {
  paragraph: Decoration.line({ class: 'paragraph-muted' }),
  zen: Decoration.line({ class: 'paragraph-zen' }),
};

/// Dims every visible line but the one holding the main cursor. A prose
/// paragraph is one line, however many rows it wraps to.
function dimLines(view: EditorView): DecorationSet {
  const mode = view.state.facet(focusModeFacet);
  if (mode === 'all') return Decoration.none;
  const decoration = dimmed[mode];
  const { doc, selection } = view.state;
  const bright = doc.lineAt(selection.main.head).from;
  const builder = new RangeSetBuilder<Decoration>();
  let previous = -1;
  for (const { from, to } of view.visibleRanges) {
    for (let position = from; position <= to; ) {
      const line = doc.lineAt(position);
      if (line.from !== previous && line.from !== bright) builder.add(line.from, line.from, decoration);
      previous = line.from;
      position = line.to + 1;
    }
  }
  return builder.finish();
}

export const FocusModePlugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = dimLines(view);
    }
    update(update: ViewUpdate) {
      if (
        update.docChanged ||
        update.selectionSet ||
        update.viewportChanged ||
        update.startState.facet(focusModeFacet) !== update.state.facet(focusModeFacet)
      ) {
        this.decorations = dimLines(update.view);
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

/// The focus mode's extension, for the editor's focus compartment: nothing in
/// mode "all".
export function focusMode(mode: Focus): Extension {
  return mode === 'all' ? [] : [focusModeFacet.of(mode), FocusModePlugin];
}
