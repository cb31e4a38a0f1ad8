import { render } from 'preact';
import './styles/fonts.css';
import './styles/tokens.css';
import './styles/global.css';
import './styles/components.css';
import './styles/layout.css';
import { prepareDocument } from './app/preDraw.js';
import { createServices } from './app/services.js';
import { EditorRoot } from './components/EditorRoot.jsx';

prepareDocument(window);
render(<EditorRoot services={createServices()} />, document.getElementById('root'));
