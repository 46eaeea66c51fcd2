// Test page for the settings panel, holding the preferences the way the main view does.
import { render } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import '../../src/ui/styles.css';
import { SettingsPanel } from '../../src/ui/panels/settings/SettingsPanel';
import { PREFERENCES_NOT_SAVED, applyPreferences, readPreferences, writePreferences } from '../../src/ui/preferences';

function Page() {
  const [preferences, setPreferences] = useState(() => readPreferences());
  const [notice, setNotice] = useState('');
  useEffect(() => {
    applyPreferences(preferences);
    setNotice(writePreferences(preferences) ? '' : PREFERENCES_NOT_SAVED[preferences.language]);
  }, [preferences]);
  return (
    <div class="panel">
      <SettingsPanel preferences={preferences} onSettings={(change) => setPreferences((old) => ({ ...old, ...change }))} />
      {notice && <div class="notice" role="alert">{notice}</div>}
    </div>
  );
}

render(<Page />, document.getElementById('app')!);
