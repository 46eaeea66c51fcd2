// Test page for the select control: a form with uncontrolled, controlled, unnamed and unmatched controls.
import { render } from 'preact';
import { useState } from 'preact/hooks';
import '../../src/ui/styles.css';
import { SelectControl } from '../../src/ui/SelectControl';

function Page() {
  const [controlled, setControlled] = useState('b');
  const [log, setLog] = useState<string[]>([]);
  const [result, setResult] = useState('');
  return (
    <form
      id="form"
      onSubmit={(event) => {
        event.preventDefault();
        setResult(JSON.stringify([...new FormData(event.currentTarget).entries()]));
      }}
    >
      <label id="kind-label">Type</label>
      <SelectControl
        name="kind"
        id="kind"
        class="wide"
        aria-labelledby="kind-label"
        data-reference-focus="picker"
        onChange={(event) => setLog((lines) => [...lines, `kind=${event.currentTarget.value}`])}
      >
        {[<option value="character">Personnage</option>, null, false]}
        <optgroup label="ignored">
          <option value="place">
            Lieu <b>précis</b>
          </option>
        </optgroup>
        stray text
        <option>Note</option>
        <option value="">Aucune</option>
        <option value="locked" disabled>
          Verrouillé
        </option>
      </SelectControl>
      <SelectControl
        name="controlled"
        id="controlled"
        aria-label="Contrôlé"
        value={controlled}
        onChange={(event) => {
          setControlled(event.currentTarget.value);
          setLog((lines) => [...lines, `controlled=${event.currentTarget.value}`]);
        }}
      >
        <option value="a">Alpha</option>
        <option value="b">Bêta</option>
        <option value="c">Gamma</option>
      </SelectControl>
      <SelectControl id="unnamed" aria-label="Sans nom" defaultValue="y">
        <option value="x">Ixe</option>
        <option value="y">Igrec</option>
      </SelectControl>
      <SelectControl id="unmatched" name="unmatched" aria-label="Sans option" value="missing">
        <option value="one">Un</option>
      </SelectControl>
      <SelectControl id="long" name="long" aria-label="Longue liste">
        {Array.from({ length: 60 }, (_, i) => (
          <option value={`n${i}`}>{`Numéro ${i}`}</option>
        ))}
      </SelectControl>
      <button type="reset" id="reset">Reset</button>
      <button type="submit" id="submit">Submit</button>
      <output id="result">{result}</output>
      <output id="log">{log.join(' ')}</output>
    </form>
  );
}

render(<Page />, document.getElementById('app')!);
