import { render } from 'preact';
import './ui/styles.css';
import { CopyTable } from './ui/copy';
import { applyPreferences, readPreferences } from './ui/preferences';

// Until page start-up renders the workspace: the empty frame of the main view.
const preferences = readPreferences();
applyPreferences(preferences);
const copy = CopyTable[preferences.language];

function Frame() {
  return (
    <div class="atelier" style={{ '--measure': String(preferences.measure) }}>
      <nav class="rail" aria-label={copy.work}>
        {[copy.library, copy.work, copy.author, copy.session].map((label) => (
          <button type="button" key={label} aria-controls="work-panel" aria-expanded="false">
            <span class="vertical">{label}</span>
          </button>
        ))}
      </nav>
      <aside id="work-panel" class="panel-slot" aria-hidden="true" />
      <main class="writing-area">
        <div class="page" />
      </main>
      <div class="right-space" aria-hidden="true" />
      <div class="right-rail" aria-hidden="true" />
    </div>
  );
}

const app = document.getElementById('app');
if (app) render(<Frame />, app);
