import { render } from 'preact';

function Opening() {
  return <p class="opening-status">Velm</p>;
}

const app = document.getElementById('app');
if (app) render(<Opening />, app);
