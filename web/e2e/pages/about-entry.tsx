// Test page: the shell runtime started as page start-up does, and the about panel with a notice line.
// The runtime's fields are mirrored on #shell-state for the tests to wait on.
import { render } from 'preact';
import { useLayoutEffect, useState } from 'preact/hooks';
import '../../src/ui/styles.css';
import { AboutPanel } from '../../src/ui/panels/about/AboutPanel';
import { ShellRuntime } from '../../src/shell/ShellRuntime';
import { applyPreferences, readPreferences } from '../../src/ui/preferences';

const preferences = readPreferences();
applyPreferences(preferences);
const runtime = new ShellRuntime();

function Page() {
  const [, setChanges] = useState(0);
  const [notice, setNotice] = useState('');
  useLayoutEffect(() => runtime.subscribe(() => setChanges((count) => count + 1)), []);
  return (
    <div class="panel">
      <AboutPanel
        runtime={runtime}
        language={preferences.language}
        onUpdate={async () => {
          await runtime.activateUpdate();
          location.reload();
        }}
        onError={setNotice}
      />
      <p id="notice" role="alert">
        {notice}
      </p>
      <output
        id="shell-state"
        data-offline={runtime.offline}
        data-update={String(runtime.updateAvailable)}
        data-applying={String(runtime.applying)}
        data-packaged={String(runtime.packaged)}
        data-install={String(runtime.canInstall)}
      />
    </div>
  );
}

async function main() {
  if (localStorage.getItem('velm-test-opening-update') === '1' && (await runtime.applyOpeningUpdate())) {
    location.reload();
    return;
  }
  render(<Page />, document.getElementById('app')!);
  void runtime.start();
}

void main();
