import { CopyTable, type CopyKey } from '../../copy';
import {
  FOCUS_MODES,
  MEASURES,
  type Language,
  type Measure,
  type Preferences,
  type WritingFormat,
  type Theme,
} from '../../preferences';

const MEASURE_LABELS: Readonly<Record<Language, Readonly<Record<Measure, string>>>> = {
  fr: { 50: 'Étroite', 58: 'Moyenne', 66: 'Large' },
  en: { 50: 'Narrow', 58: 'Medium', 66: 'Wide' },
};

// Language names are shown in their own language whatever the interface language.
const LANGUAGE_LABELS: Readonly<Record<Language, string>> = { fr: 'Français', en: 'English' };

const THEME_ORDER: readonly Theme[] = ['system', 'light', 'dark', 'sepia'];
const FORMATS: readonly WritingFormat[] = ['prose', 'fountain'];

export interface SettingsPanelProps {
  preferences: Preferences;
  /** Receives one changed field; the main view merges it into its preferences. */
  onSettings: (change: Partial<Preferences>) => void;
}

interface ChoiceRowProps<F extends keyof Preferences> {
  legend: string;
  field: F;
  values: readonly Preferences[F][];
  label: (value: Preferences[F]) => string;
  current: Preferences[F];
  onSettings: SettingsPanelProps['onSettings'];
}

function ChoiceRow<F extends keyof Preferences>({ legend, field, values, label, current, onSettings }: ChoiceRowProps<F>) {
  return (
    <fieldset>
      <legend>{legend}</legend>
      <div class="choices">
        {values.map((value) => (
          <button
            type="button"
            key={String(value)}
            aria-pressed={value === current ? 'true' : 'false'}
            onClick={() => onSettings({ [field]: value } as Partial<Preferences>)}
          >
            {label(value)}
          </button>
        ))}
      </div>
    </fieldset>
  );
}

/** The author's interface settings: appearance, menu language, presentation, focus and text width. */
export function SettingsPanel({ preferences, onSettings }: SettingsPanelProps) {
  const copy = CopyTable[preferences.language];
  const text = (key: CopyKey) => copy[key] as string;
  return (
    <div class="settings author-settings">
      <ChoiceRow legend={copy.theme} field="theme" values={THEME_ORDER} label={text} current={preferences.theme} onSettings={onSettings} />
      <ChoiceRow
        legend={copy.language}
        field="language"
        values={['fr', 'en'] as const}
        label={(value) => LANGUAGE_LABELS[value]}
        current={preferences.language}
        onSettings={onSettings}
      />
      <ChoiceRow legend={copy.writingFormat} field="format" values={FORMATS} label={text} current={preferences.format} onSettings={onSettings} />
      <ChoiceRow legend={copy.focus} field="focus" values={FOCUS_MODES} label={text} current={preferences.focus} onSettings={onSettings} />
      <ChoiceRow
        legend={copy.measure}
        field="measure"
        values={MEASURES}
        label={(value) => MEASURE_LABELS[preferences.language][value]}
        current={preferences.measure}
        onSettings={onSettings}
      />
    </div>
  );
}
