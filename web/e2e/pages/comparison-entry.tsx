// Test page for the comparison and the text pager: both views over texts the test hands in.
import { render } from 'preact';
import '../../src/ui/styles.css';
import '../../src/ui/panels/panels.css';
import '../../src/ui/panels/timeline/timeline.css';
import { ComparisonView } from '../../src/ui/panels/timeline/ComparisonView';
import { HistoryTextPager } from '../../src/ui/panels/timeline/HistoryTextPager';

const app = document.getElementById('app')!;
let shown = { before: '', current: '' };

function show() {
  render(
    <div class="panel">
      <HistoryTextPager text={shown.before} language="fr" />
      <ComparisonView before={shown.before} current={shown.current} language="fr" />
    </div>,
    app,
  );
}

const api = {
  /** Shows the views over two texts; `repeat` builds long texts in the page rather than sending them. */
  texts(before: string, current: string, repeat = 1) {
    shown = { before: before.repeat(repeat), current: current.repeat(repeat) };
    show();
    return { before: shown.before.length, current: shown.current.length };
  },
  /** Changes the current text by one letter at its end. */
  edit() {
    shown = { ...shown, current: `${shown.current}!` };
    show();
  },
  /** The shown difference as [kind, length] runs, the legend and status lines. */
  shown() {
    const text = document.querySelector('.difference-text');
    return {
      runs: text ? [...text.children].map((run) => [run.tagName.toLowerCase(), run.textContent!.length] as [string, number]) : null,
      status: [...document.querySelectorAll('.version-comparison .panel-feedback')].map((p) => `${p.getAttribute('role')}: ${p.textContent}`),
      note: document.querySelector('.comparison-note')?.textContent ?? null,
      pages: document.querySelector('.version-comparison .difference-pages [role="status"]')?.textContent ?? null,
    };
  },
};

(window as unknown as { velmComparisonTest: typeof api }).velmComparisonTest = api;
show();
document.body.dataset.ready = 'true';
