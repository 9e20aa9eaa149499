// Imports an old installation into the data folder:
//
//   node src/backend/migrar.mjs <pasta antiga> <pasta de dados>
//
// The old folder holds projetos.json and, maybe, a conversas/ folder; it is
// only read. conversas/ is copied first and projetos.json last, through a
// temporary file renamed into place: projetos.json in the data folder is the
// mark of a finished import, so after any failure it is absent and the
// import is offered again at the next start.
//
// Exit 0 on success; otherwise one line in Portuguese on stderr and exit 1
// (2 for a wrong command line).

import { closeSync, cpSync, fsyncSync, mkdirSync, openSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

function motivo(erro) {
  return erro?.code ?? erro?.message ?? String(erro);
}

function tipoDe(caminho) {
  try {
    const info = statSync(caminho);
    return info.isDirectory() ? 'pasta' : info.isFile() ? 'arquivo' : 'outro';
  } catch (erro) {
    if (erro.code === 'ENOENT' || erro.code === 'ENOTDIR') return 'ausente';
    throw erro;
  }
}

function lerProjetosAntigos(pastaAntiga) {
  const arquivo = join(pastaAntiga, 'projetos.json');
  if (tipoDe(arquivo) !== 'arquivo') return { erro: 'a pasta antiga não tem projetos.json' };
  let conteudo;
  try {
    conteudo = readFileSync(arquivo);
  } catch (erro) {
    return { erro: `não foi possível ler projetos.json da pasta antiga (${motivo(erro)})` };
  }
  // A half-written old file would otherwise become the mark of a finished import.
  try {
    JSON.parse(conteudo.toString('utf8'));
  } catch {
    return { erro: 'o projetos.json da pasta antiga não é um JSON válido' };
  }
  return { conteudo };
}

function copiarConversas(pastaAntiga, pastaDados) {
  const origem = join(pastaAntiga, 'conversas');
  const tipo = tipoDe(origem);
  if (tipo === 'ausente') return {};
  if (tipo !== 'pasta') return { erro: 'conversas na pasta antiga não é uma pasta' };
  try {
    // force: a previous, interrupted import may have left some of these behind.
    cpSync(origem, join(pastaDados, 'conversas'), { recursive: true, force: true, preserveTimestamps: true });
    return {};
  } catch (erro) {
    return { erro: `não foi possível copiar as conversas (${motivo(erro)})` };
  }
}

function sincronizar(caminho) {
  const fd = openSync(caminho, 'r');
  try {
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
}

function gravarProjetos(pastaDados, conteudo) {
  const destino = join(pastaDados, 'projetos.json');
  const temporario = join(pastaDados, `.projetos.json.${process.pid}.tmp`);
  try {
    writeFileSync(temporario, conteudo, { flag: 'wx' });
    sincronizar(temporario);
    renameSync(temporario, destino);
    sincronizar(pastaDados);
    return {};
  } catch (erro) {
    rmSync(temporario, { force: true });
    return { erro: `não foi possível gravar projetos.json (${motivo(erro)})` };
  }
}

function migrar(pastaAntiga, pastaDados) {
  if (tipoDe(pastaAntiga) !== 'pasta') return { erro: `pasta antiga não encontrada: ${pastaAntiga}` };
  const projetos = lerProjetosAntigos(pastaAntiga);
  if (projetos.erro) return projetos;
  try {
    mkdirSync(pastaDados, { recursive: true });
  } catch (erro) {
    return { erro: `não foi possível criar a pasta de dados (${motivo(erro)})` };
  }
  const conversas = copiarConversas(pastaAntiga, pastaDados);
  if (conversas.erro) return conversas;
  return gravarProjetos(pastaDados, projetos.conteudo);
}

function principal(argumentos) {
  if (argumentos.length !== 2 || argumentos.some((a) => a === '')) {
    process.stderr.write('uso: node migrar.mjs <pasta antiga> <pasta de dados>\n');
    return 2;
  }
  let resultado;
  try {
    resultado = migrar(resolve(argumentos[0]), resolve(argumentos[1]));
  } catch (erro) {
    resultado = { erro: `falha inesperada na importação (${motivo(erro)})` };
  }
  if (!resultado.erro) return 0;
  process.stderr.write(`${resultado.erro.replace(/[\r\n]+/g, ' ')}\n`);
  return 1;
}

process.exitCode = principal(process.argv.slice(2));
